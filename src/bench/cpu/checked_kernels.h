#pragma once
// The CPU kernels of the stability test: the work kernel and the CPU pack's
// integer, deflate, AES-256-GCM and SHA-256 kernels, each run for a fixed
// amount of work from a seed, so that its output is a function of the seed
// alone. A machine that computes one wrong bit gives another digest than the
// reference computed from the same seed.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/aligned_buffer.h"
#include "crypto/crypto.h"

namespace hv {

enum class CheckedKernel : uint8_t { Work, Integer, Compression, Aes, Sha };

inline constexpr std::array<CheckedKernel, 5> kCheckedKernels = {
    CheckedKernel::Work, CheckedKernel::Integer, CheckedKernel::Compression, CheckedKernel::Aes, CheckedKernel::Sha};

// "work kernel", "integer", "compression", "AES-256-GCM", "SHA-256".
std::string_view checked_kernel_label(CheckedKernel kernel);

// How many of each kernel's operations one worker runs per round. An
// operation is the benchmark's own: a block of 1024 work units, 250,000
// integer steps, one deflate of 1 MiB, one seal of 64 KiB; SHA-256 hashes
// 1 MiB at a time here, a block that stays in the caches, since this is a
// test of the processor and the RAM pass loads memory.
struct CheckedWork {
  std::array<uint64_t, kCheckedKernels.size()> operations{};

  uint64_t& of(CheckedKernel k) { return operations[static_cast<size_t>(k)]; }
  uint64_t of(CheckedKernel k) const { return operations[static_cast<size_t>(k)]; }
};

inline constexpr size_t kCheckedShaBytes = 1 << 20;

// The units a rate counts per operation: work units, integer steps, bytes.
double checked_units_per_operation(CheckedKernel kernel);

// One worker's kernels with the buffers they reuse between rounds.
class CheckedKernels {
 public:
  CheckedKernels();

  // Runs `operations` of the kernel from `seed` (nonzero) and returns a digest
  // of everything it produced: the chain's end state, every deflate stream,
  // every GCM tag (which covers its ciphertext), every SHA-256 digest.
  // Without `digest` the outputs are only kept alive, so that the cost of
  // checking can be measured.
  uint64_t run(CheckedKernel kernel, uint64_t seed, uint64_t operations, bool digest = true);

 private:
  uint64_t run_compression(uint64_t seed, uint64_t operations, bool digest);
  uint64_t run_aes(uint64_t seed, uint64_t operations, bool digest);
  uint64_t run_sha(uint64_t seed, uint64_t operations, bool digest);

  std::vector<unsigned char> deflate_out_;
  std::vector<unsigned char> aes_plaintext_;
  std::vector<unsigned char> aes_sealed_;
  AlignedBuffer sha_input_;
};

// The operations that make each kernel last about `seconds` on one thread,
// timed here on the calling thread (at least one operation each).
CheckedWork calibrate_checked_work(double seconds);

}  // namespace hv
