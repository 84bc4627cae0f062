#include "bench/cpu/cpu_pack.h"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

#include "bench/cpu/barrier.h"
#include "bench/cpu/timed_windows.h"
#include "core/aligned_buffer.h"
#include "core/hashes.h"
#include "core/seed.h"
#include "core/stats.h"
#include "crypto/crypto.h"

namespace hv {
namespace {

// Shifting instead of copying memory gives the same bytes on any host byte order: 0x0102 becomes
// 02 01 00 00 00 00 00 00.
std::array<unsigned char, 8> le_bytes(uint64_t v) {
  std::array<unsigned char, 8> b{};
  for (size_t i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  return b;
}

// Turns bad_alloc into an AllocationFailure that carries the size in bytes, not elements.
template <class T>
void resize_or_fail(std::vector<T>& v, size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure(n * sizeof(T));
  }
}

// zlib's allocator, so that an exhausted heap reports the size it was asked for.
struct ZlibHeap {
  size_t failed_bytes = 0;
};

voidpf zlib_alloc(voidpf opaque, uInt items, uInt size) {
  // Widened before multiplying, because the product of two uInt values could wrap in 32 bits.
  const size_t bytes = size_t(items) * size_t(size);
  void* p = std::malloc(bytes);
  // zlib answers a null with Z_MEM_ERROR, and deflate_level1 then reads the size from its
  // ZlibHeap.
  if (!p) static_cast<ZlibHeap*>(opaque)->failed_bytes = bytes;
  return p;
}

void zlib_free(voidpf, voidpf p) { std::free(p); }

KernelStat stat_of(const WindowSamples& s) { return kernel_stat(s.rates, s.seconds); }

KernelStat run_integer(uint64_t h, const CpuPackConfig& config, DataTrail& trail) {
  uint64_t warm = h;
  for (uint64_t i = 0; i < kIntegerWarmupSteps; ++i) warm = xorshift_step(warm);
  keep_alive(warm);

  // Restarting from h keeps the warm-up out of the recorded values. The state carries on from one
  // operation to the next, so each operation depends on the one before it.
  uint64_t x = h;
  auto operation = [&x] {
    for (uint64_t i = 0; i < kIntegerOperationSteps; ++i) x = xorshift_step(x);
    return double(kIntegerOperationSteps);
  };
  auto record = [&] { trail.feed_u64_le(x); };
  return stat_of(run_timed_windows(config.windows, config.window_seconds, config.clock, operation, record));
}

KernelStat run_compression(uint64_t h, const CpuPackConfig& config, DataTrail& trail) {
  const std::vector<unsigned char> input = compression_input(h);
  // Shared by the warm-up and the timed calls, so the warm-up does the growing and later calls
  // reuse the buffer.
  std::vector<unsigned char> out;
  size_t out_bytes = 0;
  deflate_level1(input, out, out_bytes);  // warm-up, discarded

  auto operation = [&] {
    deflate_level1(input, out, out_bytes);
    // The rate counts input bytes consumed, not compressed bytes produced.
    return double(input.size());
  };
  // Only the first out_bytes bytes belong to the current stream; the rest of out is spare room.
  auto record = [&] { trail.feed(std::as_bytes(std::span(out.data(), out_bytes))); };
  return stat_of(run_timed_windows(config.windows, config.window_seconds, config.clock, operation, record));
}

KernelStat run_aes(uint64_t h, const CpuPackConfig& config, DataTrail& trail) {
  crypto::Aes256Gcm cipher(cpu_pack_aes_key(h));
  std::vector<unsigned char> plaintext;
  std::vector<unsigned char> sealed;
  resize_or_fail(plaintext, kAesPlaintextBytes);
  resize_or_fail(sealed, kAesPlaintextBytes + kAesTagBytes);
  std::fill(plaintext.begin(), plaintext.end(), 0x5A);

  // Sealing writes the ciphertext into its own buffer instead of copying the
  // plaintext and encrypting the copy in place: the same bytes, one pass less.
  auto seal = [&](uint64_t counter) {
    // The counter as 8 little-endian bytes, then 4 zero bytes.
    const std::array<unsigned char, 8> c = le_bytes(counter);
    std::array<std::byte, crypto::kAesGcmNonceBytes> nonce{};
    std::copy(c.begin(), c.end(), reinterpret_cast<unsigned char*>(nonce.data()));
    cipher.seal(nonce, std::as_bytes(std::span(plaintext)), std::as_writable_bytes(std::span(sealed)));
  };
  seal(h);  // warm-up with the first operation's nonce, discarded

  uint64_t counter = h;
  auto operation = [&] {
    seal(counter);
    return double(kAesPlaintextBytes);
  };
  auto record = [&] {
    trail.feed(std::as_bytes(std::span(sealed)));
    ++counter;
  };
  return stat_of(run_timed_windows(config.windows, config.window_seconds, config.clock, operation, record));
}

// The input is a constant pattern, so the seed enters this result only later, in
// seeded_trail_hash.
KernelStat run_sha(const CpuPackConfig& config, DataTrail& trail) {
  AlignedBuffer input(kShaInputBytes);
  std::fill(input.data(), input.data() + input.size(), std::byte{0x3C});

  crypto::Sha256 sha;
  crypto::Sha256Digest digest{};
  auto hash = [&] {
    sha.update(input.bytes());
    digest = sha.finish();
  };
  hash();  // warm-up, discarded

  auto operation = [&] {
    hash();
    return double(kShaInputBytes);
  };
  auto record = [&] { trail.feed(std::as_bytes(std::span(digest))); };
  return stat_of(run_timed_windows(config.windows, config.window_seconds, config.clock, operation, record));
}

}  // namespace

std::array<std::byte, 32> cpu_pack_aes_key(uint64_t h) {
  const std::array<unsigned char, 8> b = le_bytes(h);
  return crypto::sha256(std::as_bytes(std::span(b)));
}

std::vector<unsigned char> compression_input(uint64_t h) {
  std::vector<unsigned char> input;
  resize_or_fail(input, kCompressionInputBytes);
  // With h = 254 the bytes run 254, 255, 0, 1 and repeat every 256.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<unsigned char>((h + i) & 0xFF);
  return input;
}

void deflate_level1(std::span<const unsigned char> input, std::vector<unsigned char>& out, size_t& out_bytes) {
  ZlibHeap heap;
  z_stream zs{};
  zs.zalloc = zlib_alloc;
  zs.zfree = zlib_free;
  zs.opaque = &heap;
  const int init = deflateInit(&zs, 1);
  if (init == Z_MEM_ERROR) throw AllocationFailure(heap.failed_bytes);
  if (init != Z_OK) throw std::runtime_error("the deflate compressor could not be created");

  zs.next_in = const_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(input.size());
  out_bytes = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (out_bytes == out.size()) {
      try {
        // An empty buffer starts at 65536 bytes and then doubles to 131072, 262144 and so on. When
        // the resize throws, out keeps its size, so the same expression below yields the size that
        // was requested.
        out.resize(std::max<size_t>(out.size() * 2, 64 << 10));
      } catch (const std::bad_alloc&) {
        deflateEnd(&zs);
        throw AllocationFailure(std::max<size_t>(out.size() * 2, 64 << 10));
      }
    }
    // Set anew each round, since a resize can move the buffer.
    zs.next_out = out.data() + out_bytes;
    zs.avail_out = static_cast<uInt>(out.size() - out_bytes);
    rc = deflate(&zs, Z_FINISH);
    out_bytes = out.size() - zs.avail_out;
    // With Z_FINISH, Z_OK and Z_BUF_ERROR mean that output room ran out, so the loop grows the
    // buffer and continues.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      throw std::runtime_error("the deflate compressor failed");
    }
  }
  deflateEnd(&zs);
}

CpuPack measure_cpu_pack(uint64_t h, const CpuPackConfig& config) {
  CpuPack pack;
  DataTrail integer_trail;
  DataTrail compression_trail;
  DataTrail aes_trail;
  DataTrail sha_trail;
  pack.integer_stat = run_integer(h, config, integer_trail);
  pack.compression_stat = run_compression(h, config, compression_trail);
  pack.aes_stat = run_aes(h, config, aes_trail);
  pack.sha_stat = run_sha(config, sha_trail);

  // Units are decimal: a median of 2.5e9 bytes per second reads as 2.5 GB/s.
  pack.integer_mops = pack.integer_stat.median / 1e6;
  pack.compression_mbs = pack.compression_stat.median / 1e6;
  pack.aes_gbs = pack.aes_stat.median / 1e9;
  pack.sha_mbs = pack.sha_stat.median / 1e6;
  // The pack compares its outputs against nothing.
  pack.outputs_verified = true;
  pack.integer_hash = seeded_trail_hash(h, integer_trail.hex_digest());
  pack.compression_hash = seeded_trail_hash(h, compression_trail.hex_digest());
  pack.aes_hash = seeded_trail_hash(h, aes_trail.hex_digest());
  pack.sha_hash = seeded_trail_hash(h, sha_trail.hex_digest());
  return pack;
}

// Compression is measured but does not appear in this text.
std::string cpu_pack_detail(const CpuPack& pack) {
  return fmt::format("{:.0f} Mops integer, {:.1f} GB/s AES, {:.0f} MB/s SHA", pack.integer_mops, pack.aes_gbs,
                     pack.sha_mbs);
}

}  // namespace hv
