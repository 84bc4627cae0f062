#pragma once
// The CPU pack: integer, deflate level 1, AES-256-GCM and SHA-256, each in
// timed windows on one thread, each leaving a data trail tied to the seed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/cpu/cpu_config.h"
#include "core/run_report.h"

namespace hv {

inline constexpr uint64_t kIntegerWarmupSteps = 100'000;
inline constexpr uint64_t kIntegerOperationSteps = 250'000;
inline constexpr size_t kCompressionInputBytes = 1 << 20;
inline constexpr size_t kAesPlaintextBytes = 1 << 16;
inline constexpr size_t kAesTagBytes = 16;
inline constexpr size_t kShaInputBytes = 32 << 20;

// Byte i is (h + i) mod 256.
std::vector<unsigned char> compression_input(uint64_t h);
// One complete zlib stream (level 1) of the input, appended to `out` after
// clearing it; the buffer keeps its capacity between calls.
void deflate_level1(std::span<const unsigned char> input, std::vector<unsigned char>& out, size_t& out_bytes);

// The AES-256 key of seed hash h: SHA-256 of h as 8 little-endian bytes.
std::array<std::byte, 32> cpu_pack_aes_key(uint64_t h);

CpuPack measure_cpu_pack(uint64_t h, const CpuPackConfig& config);

std::string cpu_pack_detail(const CpuPack& pack);

}  // namespace hv
