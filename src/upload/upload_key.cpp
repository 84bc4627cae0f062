#include "upload/upload_key.h"

#include "core/hashes.h"
#include "core/text.h"
#include "upload_key_value.h"  // generated into the build tree

namespace hv {

std::string_view built_in_upload_key() { return trim(kBuiltInUploadKey); }

bool upload_key_present(std::string_view key) { return !trim(key).empty(); }

std::string sign_body(std::string_view key, std::string_view body) { return hmac_sha256_hex(trim(key), body); }

std::string sign_body(std::string_view body) { return sign_body(built_in_upload_key(), body); }

}  // namespace hv
