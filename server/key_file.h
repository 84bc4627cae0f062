#pragma once
// The upload key the server checks signatures with. It comes from a file that
// only its owner may read, never from the command line, and nothing prints it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hv::server {

// The trimmed key when the text is 48 lowercase hexadecimal characters.
std::expected<std::string, std::string> parse_upload_key(std::string_view text);

// Refuses a file that is not regular, that other users may read or change,
// or whose content is not a well-formed key. Messages never show the content.
std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path);

// One key of a key file that holds several: a lab gives each build it hands
// out a key of its own, so that it can withdraw one without the others.
struct UploadKey {
  std::string name;  // letters, digits, '.', '_' and '-', 1 to 32 of them
  std::string key;   // 48 lowercase hexadecimal characters
  bool revoked = false;
};
using KeyRing = std::vector<UploadKey>;

// The name a file of one bare key gives it.
inline constexpr std::string_view kDefaultKeyName = "default";

// Either one bare key (named kDefaultKeyName), or one key per line as
// "NAME HEX" or "NAME HEX revoked"; empty lines and lines starting with '#'
// are skipped. Names and keys are unique. Messages name the line, never
// its key.
std::expected<KeyRing, std::string> parse_key_ring(std::string_view text);

// read_key_file's checks of the file, then parse_key_ring.
std::expected<KeyRing, std::string> read_key_ring(const std::filesystem::path& path);

// Marks the keys of those comma-separated names revoked; a name that is not
// in the ring is an error.
std::expected<void, std::string> revoke_keys(KeyRing& ring, std::string_view names);

}  // namespace hv::server
