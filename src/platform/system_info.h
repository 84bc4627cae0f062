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

// Total physical memory the kernel manages ("MemTotal"), in bytes: less than
// what is installed, since firmware and kernel reservations are left out.
std::optional<uint64_t> parse_total_memory_bytes(std::string_view meminfo_text);

// The memory block size of the hot-plug interface, a hexadecimal text.
std::optional<uint64_t> parse_memory_block_size(std::string_view text);
// Installed memory as the online memory blocks add it up; absent when the
// system has no such blocks.
std::optional<uint64_t> read_online_memory_bytes(const std::filesystem::path& root);

// The online memory blocks when there are any, else "MemTotal".
std::optional<uint64_t> read_total_memory_bytes(const std::filesystem::path& root);

// The value of `key` in an os-release text, quotes and escapes removed;
// empty when the key is missing.
std::string os_release_value(std::string_view text, std::string_view key);

// "{NAME} {VERSION_ID}" of the os-release file, else the kernel release;
// empty when neither can be read.
std::string read_os_version(const std::filesystem::path& root);

}  // namespace hv::platform
