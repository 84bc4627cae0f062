#pragma once
// The upload key the server checks signatures with. It comes from a file that
// only its owner may read, never from the command line, and nothing prints it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::server {

// The trimmed key when the text is 48 lowercase hexadecimal characters.
std::expected<std::string, std::string> parse_upload_key(std::string_view text);

// Refuses a file that is not regular, that other users may read or change,
// or whose content is not a well-formed key. Messages never show the content.
std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path);

}  // namespace hv::server
