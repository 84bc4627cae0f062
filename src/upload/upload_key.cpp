#include "upload/upload_key.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "core/text.h"
#include "upload_key_value.h"  // generated into the build tree

namespace hv {

std::string_view built_in_upload_key() { return trim(kBuiltInUploadKey); }

bool upload_key_present(std::string_view key) { return !trim(key).empty(); }

std::string sign_body(std::string_view key, std::string_view body) {
  const std::string_view k = trim(key);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(body.data()),
            body.size(), mac, &size)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return hex_lower(mac, size);
}

std::string sign_body(std::string_view body) { return sign_body(built_in_upload_key(), body); }

}  // namespace hv
