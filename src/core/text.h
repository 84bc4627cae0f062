#pragma once
// Small text helpers shared by the readers and the reports.

#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Trims ASCII white space and the Unicode white space that UTF-8 sources
// carry in practice (no-break space, the U+2000 block, line separators,
// ideographic space, byte-order mark).
std::string_view trim(std::string_view s);

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// A size in binary units, whole when it is: 4096 -> "4 KiB", 1572864 ->
// "1.5 MiB", 268435456 -> "256 MiB".
std::string binary_size_text(double bytes);

// 64 lowercase hexadecimal digits per 32 bytes.
std::string hex_lower(const unsigned char* data, size_t size);

}  // namespace hv
