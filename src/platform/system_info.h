#pragma once
// Processor brand, installed memory and operating-system version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hv::platform {

// The brand of the first processor listed; empty when none has one.
std::string parse_processor_brand(std::string_view cpuinfo_text);
std::string read_processor_brand(const std::filesystem::path& root);

// Total physical memory the system manages, in bytes.
std::optional<uint64_t> parse_total_memory_bytes(std::string_view meminfo_text);
std::optional<uint64_t> read_total_memory_bytes(const std::filesystem::path& root);

// The value of `key` in an os-release text, quotes and escapes removed;
// empty when the key is missing.
std::string os_release_value(std::string_view text, std::string_view key);

// "{NAME} {VERSION_ID}" of the os-release file, else the kernel release;
// empty when neither can be read.
std::string read_os_version(const std::filesystem::path& root);

}  // namespace hv::platform
