#include "bench/cpu/checked_kernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "bench/cpu/barrier.h"
#include "bench/cpu/cpu_pack.h"
#include "bench/cpu/work_kernel.h"
#include "core/hashes.h"
#include "core/seed.h"

namespace hv {
namespace {

uint64_t fold_bytes(uint64_t digest, std::span<const unsigned char> bytes) {
  return fold_digest(digest, std::as_bytes(bytes));
}

std::array<std::byte, crypto::kAesGcmNonceBytes> nonce_of(uint64_t counter) {
  std::array<std::byte, crypto::kAesGcmNonceBytes> nonce{};
  for (size_t i = 0; i < 8; ++i) nonce[i] = static_cast<std::byte>(counter >> (8 * i));
  return nonce;
}

}  // namespace

std::string_view checked_kernel_label(CheckedKernel kernel) {
  switch (kernel) {
    case CheckedKernel::Work: return "work kernel";
    case CheckedKernel::Integer: return "integer";
    case CheckedKernel::Compression: return "compression";
    case CheckedKernel::Aes: return "AES-256-GCM";
    case CheckedKernel::Sha: return "SHA-256";
  }
  return "";
}

double checked_units_per_operation(CheckedKernel kernel) {
  switch (kernel) {
    case CheckedKernel::Work: return double(kWorkUnitsPerBlock);
    case CheckedKernel::Integer: return double(kIntegerOperationSteps);
    case CheckedKernel::Compression: return double(kCompressionInputBytes);
    case CheckedKernel::Aes: return double(kAesPlaintextBytes);
    case CheckedKernel::Sha: return double(kCheckedShaBytes);
  }
  return 0;
}

CheckedKernels::CheckedKernels()
    : aes_plaintext_(kAesPlaintextBytes, 0x5A), aes_sealed_(kAesPlaintextBytes + kAesTagBytes),
      sha_input_(kCheckedShaBytes) {
  for (size_t i = 0; i < sha_input_.size(); ++i) sha_input_.data()[i] = static_cast<std::byte>(i * 131 + 7);
}

uint64_t CheckedKernels::run(CheckedKernel kernel, uint64_t seed, uint64_t operations, bool digest) {
  switch (kernel) {
    case CheckedKernel::Work: return run_work_blocks_from(seed | 1, operations);
    case CheckedKernel::Integer: {
      uint64_t x = seed | 1;
      for (uint64_t i = 0; i < operations * kIntegerOperationSteps; ++i) x = xorshift_step(x);
      return x;
    }
    case CheckedKernel::Compression: return run_compression(seed, operations, digest);
    case CheckedKernel::Aes: return run_aes(seed, operations, digest);
    case CheckedKernel::Sha: return run_sha(seed, operations, digest);
  }
  return 0;
}

uint64_t CheckedKernels::run_compression(uint64_t seed, uint64_t operations, bool digest_on) {
  // The benchmark's input of this seed, compressed again by every operation,
  // as the benchmark does: each stream must come out the same.
  const std::vector<unsigned char> input = compression_input(seed);
  uint64_t digest = seed;
  for (uint64_t op = 0; op < operations; ++op) {
    size_t out_bytes = 0;
    deflate_level1(input, deflate_out_, out_bytes);
    if (digest_on) {
      digest = fold_bytes(digest, std::span(deflate_out_.data(), out_bytes));
    } else {
      keep_alive(out_bytes);
    }
  }
  return digest;
}

uint64_t CheckedKernels::run_aes(uint64_t seed, uint64_t operations, bool digest_on) {
  crypto::Aes256Gcm cipher(cpu_pack_aes_key(seed));
  const auto plaintext = std::as_bytes(std::span(aes_plaintext_));
  const auto sealed = std::as_writable_bytes(std::span(aes_sealed_));
  uint64_t digest = seed;
  for (uint64_t op = 0; op < operations; ++op) {
    cipher.seal(nonce_of(seed + op), plaintext, sealed);
    if (digest_on) {
      digest = fold_bytes(digest, std::span(aes_sealed_).subspan(kAesPlaintextBytes));
    } else {
      keep_alive(aes_sealed_.back());
    }
  }
  return digest;
}

uint64_t CheckedKernels::run_sha(uint64_t seed, uint64_t operations, bool digest_on) {
  crypto::Sha256 sha;
  uint64_t digest = seed;
  for (uint64_t op = 0; op < operations; ++op) {
    std::array<unsigned char, 8> prefix{};
    for (size_t i = 0; i < 8; ++i) prefix[i] = static_cast<unsigned char>((seed + op) >> (8 * i));
    sha.update(std::as_bytes(std::span(prefix)));
    sha.update(sha_input_.bytes());
    const crypto::Sha256Digest d = sha.finish();
    if (digest_on) {
      digest = fold_bytes(digest, std::span(reinterpret_cast<const unsigned char*>(d.data()), d.size()));
    } else {
      keep_alive(d[0]);
    }
  }
  return digest;
}

CheckedWork calibrate_checked_work(double seconds) {
  CheckedKernels kernels;
  CheckedWork work;
  for (CheckedKernel k : kCheckedKernels) {
    // A probe of a few operations, long enough for the clock, short enough
    // not to delay the start.
    const uint64_t probe = k == CheckedKernel::Work ? kCalibrationProbeBlocks : 2;
    const auto t0 = std::chrono::steady_clock::now();
    keep_alive(kernels.run(k, 0x5EED, probe));
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double per_op = std::max(t / double(probe), 1e-9);
    work.of(k) = std::max<uint64_t>(1, saturating_u64(std::ceil(seconds / per_op)));
  }
  return work;
}

}  // namespace hv
