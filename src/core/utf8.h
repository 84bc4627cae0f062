#pragma once
// UTF-8 decoding of bytes from outside the program (firmware tables, sysfs
// files, captured tool output), which carry no promise of being valid.

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// The bytes as UTF-8, every invalid sequence (each maximal ill-formed
// subpart: stray continuation bytes, overlong forms, surrogates, code points
// above U+10FFFF, truncated sequences) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 as a whole.
bool is_valid_utf8(std::string_view bytes);

// The columns the program's own UTF-8 text takes on a terminal: one per code
// point, as none of its texts holds a wide or a combining character.
size_t utf8_columns(std::string_view text);

// The longest start of the text within `columns` such columns, never cut
// inside a sequence.
std::string_view utf8_prefix(std::string_view text, size_t columns);

// A path from UTF-8 text. A path made from a plain std::string takes the
// bytes in the system's narrow encoding, which on Windows is not UTF-8.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text for messages; what cannot be converted becomes U+FFFD.
std::string utf8_from_path(const std::filesystem::path& path);

// True when the path is Unicode in the system's own form: UTF-8 bytes on
// Linux, UTF-16 without unpaired surrogates on Windows.
bool is_unicode_path(const std::filesystem::path& path);

}  // namespace hv
