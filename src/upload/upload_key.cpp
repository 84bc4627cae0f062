/*
 * Trims the key text in each place where it is read, tested or used for signing, so white space
 * around it changes neither whether a key counts as present nor the signature that it gives.
 */
#include "upload/upload_key.h"

#include "core/text.h"
#include "platform/crypto.h"
#include "upload_key_value.h"  // generated into the build tree

namespace hv {

std::string_view built_in_upload_key() { return trim(kBuiltInUploadKey); }

bool upload_key_present(std::string_view key) { return !trim(key).empty(); }

std::string sign_body(std::string_view key, std::string_view body) {
  const platform::Sha256Digest mac =
      platform::hmac_sha256(std::as_bytes(std::span(trim(key))), std::as_bytes(std::span(body)));
  return hex_lower(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

std::string sign_body(std::string_view body) { return sign_body(built_in_upload_key(), body); }

}  // namespace hv
