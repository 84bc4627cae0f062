#pragma once
// The upload key fixed at build time and the body signature made with it.
// The key never leaves the process: only signatures are sent, and nothing
// prints it.

#include <string>
#include <string_view>

namespace hv {

// The build's key, trimmed; empty when the build has none.
std::string_view built_in_upload_key();

// A key is present when it is not empty after trimming white space.
bool upload_key_present(std::string_view key);

// Lowercase hexadecimal HMAC-SHA256 of the body, keyed with the bytes of the
// trimmed key text itself (not its hexadecimal decoding); 64 characters.
std::string sign_body(std::string_view key, std::string_view body);
std::string sign_body(std::string_view body);

}  // namespace hv
