#pragma once
// Single-thread RAM bandwidth: streaming read, streaming write and copy over
// two page-aligned buffers far larger than any cache.

#include <cstdint>
#include <span>
#include <string>

#include "bench/memory/memory_config.h"
#include "core/run_report.h"

namespace hv {

// XOR of every whole 64-bit word; trailing bytes are not read. Uses the AVX2
// form when the processor has it (checked once per process).
uint64_t read_pass(std::span<const std::byte> buffer);
// The two forms, which give the same value.
uint64_t read_pass_portable(std::span<const std::byte> buffer);
uint64_t read_pass_avx2(std::span<const std::byte> buffer);
bool cpu_has_avx2();

// Wrapping sum of every whole 64-bit word: unlike the XOR of the read pass,
// which the write pattern cancels to 0 in every chunk, any one flipped bit
// changes it. Trailing bytes are not read. Chosen like the read pass's form,
// so that checking a pass costs no more than reading it.
uint64_t sum_pass(std::span<const std::byte> buffer);
uint64_t sum_pass_portable(std::span<const std::byte> buffer);
uint64_t sum_pass_avx2(std::span<const std::byte> buffer);

// Every whole 64-byte chunk gets a, c1, c2, ~a, a, c1, c2, ~a with
// c1 = a ^ 0x9E3779B97F4A7C15 and c2 = a + 0x0123456789ABCDEF; every whole
// word after the last chunk gets a. Uses the AVX2 form when the processor
// has it, as the read pass does.
void write_pass(std::span<std::byte> buffer, uint64_t a);
// The two forms, which write the same bytes.
void write_pass_portable(std::span<std::byte> buffer, uint64_t a);
void write_pass_avx2(std::span<std::byte> buffer, uint64_t a);

// Two buffers of config.bytes; throws AllocationFailure when the heap cannot
// supply one.
MemoryResult measure_ram(const RamConfig& config);

std::string ram_detail(const MemoryResult& memory);

}  // namespace hv
