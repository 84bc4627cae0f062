/*
 * Measures load latency and cache-line touch rates from one core. For latency, a seeded shuffle
 * gives a visiting order, link_cycle turns it into a table of next indices forming one cycle, and
 * pointer_chase follows it under the clock. The ladder and the tiers feed one shared DataTrail, in
 * that order, and measure_memory_detail hashes it; the finer sweep keeps a trail of its own. The
 * text functions pick a few figures out of the results for display.
 */
#include "bench/memory/latency.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "bench/cpu/barrier.h"
#include "core/aligned_buffer.h"
#include "core/seed.h"
#include "core/stats.h"

namespace hv {
namespace {

constexpr uint64_t kLadderWarmupCap = 200'000;
constexpr uint64_t kLadderStepFloor = 100'000;
constexpr uint64_t kSweepStepFloor = 500'000;
constexpr uint64_t kStepCap = 2'000'000;

// A table of trivially copyable entries on the aligned heap: no zero fill of
// hundreds of MiB that the shuffle overwrites anyway, and an exhausted heap
// reports the requested size.
template <class T>
class Table {
 public:
  // The entries start out unset, so a table must be filled before it is read.
  explicit Table(uint64_t entries) : buffer_(entries * sizeof(T)), entries_(entries) {}
  std::span<T> span() { return {reinterpret_cast<T*>(buffer_.data()), entries_}; }

 private:
  AlignedBuffer buffer_;
  uint64_t entries_;
};

// Any order that names each index once gives a single cycle. For {2, 0, 1} the result is next[2] =
// 0, next[0] = 1 and next[1] = 2, which closes the loop. The table next needs room for as many
// entries as order has.
template <class T>
void link(std::span<const T> order, std::span<uint64_t> next) {
  const size_t m = order.size();
  if (m == 0) return;
  for (size_t i = 1; i < m; ++i) next[order[i - 1]] = order[i];
  next[order[m - 1]] = order[0];
}

// Feeds the exact bit pattern, so even a difference in the last bit changes the digest.
void feed_f64(DataTrail& trail, double v) { trail.feed_u64_le(std::bit_cast<uint64_t>(v)); }

double latency_at(const std::vector<CachePoint>& points, uint64_t bytes) {
  for (const CachePoint& p : points) {
    if (p.bytes == bytes) return p.latency_ns;
  }
  return 0.0;
}

}  // namespace

// The limits are fixed and inclusive, not read from the processor: exactly 4 MiB is still "l2",
// and 64 MiB still "l3".
std::string_view ladder_tier(uint64_t bytes) {
  if (bytes <= (128ull << 10)) return "l1";
  if (bytes <= (4ull << 20)) return "l2";
  if (bytes <= (64ull << 20)) return "l3";
  return "dram";
}

void ladder_order(std::span<uint64_t> order, uint64_t seed) {
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  uint64_t s = seed;
  for (uint64_t k = order.size(); k >= 2; --k) {
    s = xorshift_step(s);
    // The remainder runs from 0 to k - 1, so an entry may be swapped with itself and stay in
    // place.
    std::swap(order[k - 1], order[s % k]);
  }
}

uint64_t sweep_seed(uint64_t entries, uint64_t h) {
  const uint64_t s = entries * 8 + 0x9E3779B97F4A7C15ull * h;
  // A xorshift generator never leaves zero, so a zero seed would yield nothing but zeros.
  return s == 0 ? 1 : s;
}

void sweep_order(std::span<uint32_t> order, uint64_t seed) {
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  uint64_t s = seed;
  // The conditional keeps an empty order from wrapping 0 - 1 around to a huge index; with no
  // entries or one, the loop does not run.
  for (uint64_t t = order.size() - (order.empty() ? 0 : 1); t >= 1; --t) {
    s = xorshift_step(s);
    // Taking the remainder by t, not t + 1, excludes the entry itself, which is what separates
    // Sattolo's shuffle from the ladder's.
    std::swap(order[t], order[s % t]);
  }
}

void link_cycle(std::span<const uint64_t> order, std::span<uint64_t> next) { link(order, next); }
void link_cycle(std::span<const uint32_t> order, std::span<uint64_t> next) { link(order, next); }

uint64_t pointer_chase(std::span<const uint64_t> next, uint64_t steps, uint64_t start) {
  const uint64_t* table = next.data();
  uint64_t p = start;
  // Each load needs the previous one's value as its index, so the processor cannot overlap them
  // and the time per step is a full load latency.
  for (steps = std::max<uint64_t>(steps, 1); steps > 0; --steps) p = table[p];
  return p;
}

uint64_t ladder_timed_steps(uint64_t entries) {
  // Four laps of the table, within limits: 16 KiB has 2,048 entries and is raised to 100,000
  // steps, 1 MiB takes 524,288, and 4 MiB would take 2,097,152 but stops at 2,000,000.
  return std::min(std::max(4 * entries, kLadderStepFloor), kStepCap);
}

uint64_t sweep_steps(uint64_t entries) { return std::min(std::max(4 * entries, kSweepStepFloor), kStepCap); }

std::vector<LatencyPoint> measure_latency_ladder(uint64_t h, DataTrail& trail, const LatencyConfig& config) {
  std::vector<LatencyPoint> points;
  for (uint64_t size : config.ladder_bytes) {
    const uint64_t m = size / 8;
    double latency_ns = 0;
    if (m > 0) {
      Table<uint64_t> order(m);
      ladder_order(order.span(), size + h);
      Table<uint64_t> next(m);
      link_cycle(std::span<const uint64_t>(order.span()), next.span());

      // Up to 200,000 entries the warm-up visits the whole cycle once; larger tables are warmed
      // only in part. The timed chase goes on from where it ends.
      const uint64_t warm = pointer_chase(next.span(), std::min(m, kLadderWarmupCap), 0);
      const uint64_t steps = ladder_timed_steps(m);
      const double t0 = config.clock();
      const uint64_t p = pointer_chase(next.span(), steps, warm);
      const double elapsed = std::max(config.clock() - t0, kTimeFloorSeconds);
      keep_alive(p);
      latency_ns = elapsed / double(steps) * 1e9;
    }
    // A size too small for one entry still feeds a zero, so the trail has one value per configured
    // size.
    feed_f64(trail, latency_ns);
    points.push_back({size, latency_ns, std::string(ladder_tier(size))});
  }
  return points;
}

std::vector<CacheTier> measure_cache_tiers(uint64_t h, DataTrail& trail, const LatencyConfig& config) {
  std::vector<CacheTier> tiers;
  for (const TierBuffer& tier : config.tiers) {
    const uint64_t b = tier.bytes;
    AlignedBuffer buffer(b);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    uint64_t s = b + h;
    for (uint64_t i = 0; i < b; ++i) {
      s = xorshift_step(s);
      buffer.data()[i] = static_cast<std::byte>(s & 0xFF);
    }
    // One byte of every 64-byte line, the whole buffer counted.
    auto touch = [bytes, b] {
      uint64_t sum = 0;
      for (uint64_t off = 0; off < b; off += 64) sum += bytes[off];
      keep_alive(sum);
    };
    touch();

    std::vector<double> rates;
    for (int run = 0; run < config.tier_runs; ++run) {
      const double t0 = config.clock();
      double amount = 0;
      while (config.clock() - t0 < config.tier_run_seconds) {
        touch();
        // A pass over 32 KiB loads 512 bytes but counts 32,768, because each load brings in a
        // whole line.
        amount += double(b);
      }
      // The clock is read again because the last pass ends after the time limit, and its bytes are
      // already in amount.
      rates.push_back(amount / std::max(config.clock() - t0, kTimeFloorSeconds));
    }
    const double rate = median(rates);
    feed_f64(trail, rate);
    tiers.push_back({tier.tier, b, rate / 1e9});
  }
  return tiers;
}

MemoryDetail measure_memory_detail(uint64_t h, const MemoryResult& ram, const LatencyConfig& config) {
  MemoryDetail d;
  d.read = ram.read.sustained;
  d.write = ram.write.sustained;
  d.copy = ram.copy.sustained;
  DataTrail trail;
  d.latency = measure_latency_ladder(h, trail, config);
  d.cache_tiers = measure_cache_tiers(h, trail, config);
  d.output_hash = seeded_trail_hash(h, trail.hex_digest());
  return d;
}

CacheLatency measure_cache_sweep(uint64_t h, const LatencyConfig& config, const ProgressReporter* progress) {
  CacheLatency out;
  out.method = std::string(kSweepMethod);
  DataTrail trail;
  uint64_t p = 0;  // the chase position carries from one size to the next
  for (uint64_t size : config.sweep_bytes) {
    const uint64_t m = size / 8;
    double latency_ns = 0;
    if (m > 0) {
      Table<uint64_t> next(m);
      {
        // The order table is needed only for linking; this scope releases it before the chase
        // starts.
        Table<uint32_t> order(m);
        sweep_order(order.span(), sweep_seed(m, h));
        link_cycle(std::span<const uint32_t>(order.span()), next.span());
      }
      const uint64_t steps = sweep_steps(m);
      // An untimed warm-up of the same length. The remainder keeps the carried position inside the
      // table if this size is smaller than the last.
      p = pointer_chase(next.span(), steps, p % m);
      double total = 0;
      for (int pass = 0; pass < config.sweep_passes; ++pass) {
        const double t0 = config.clock();
        p = pointer_chase(next.span(), steps, p);
        total += config.clock() - t0;
      }
      keep_alive(p);
      latency_ns = total / (double(steps) * config.sweep_passes) * 1e9;
    }
    trail.feed_u64_le(size);
    feed_f64(trail, latency_ns);
    out.points.push_back({size, latency_ns});
    if (progress) {
      const auto done = uint32_t(out.points.size());
      const auto total = uint32_t(config.sweep_bytes.size());
      progress->step(TaskId::CacheSweep, fmt::format("point {} of {}", done, total), done, total);
    }
  }
  // Unlike the other output hashes, the seed hash is not mixed in here.
  out.output_hash = trail.hex_digest();
  return out;
}

std::string memory_detail_text(const MemoryDetail& d) {
  // Takes the first "dram" point, 256 MiB in the default ladder. A missing tier shows as 0.0.
  double dram_ns = 0;
  for (const LatencyPoint& p : d.latency) {
    if (p.tier == "dram") {
      dram_ns = p.latency_ns;
      break;
    }
  }
  double l3_gbs = 0;
  for (const CacheTier& t : d.cache_tiers) {
    if (t.tier == "l3") {
      l3_gbs = t.bandwidth_gbs;
      break;
    }
  }
  return fmt::format("{:.1f} ns DRAM, {:.1f} GB/s L3 stream", dram_ns, l3_gbs);
}

// Looks for exactly these three sizes; one that was not swept prints as 0.0.
std::string cache_sweep_text(const CacheLatency& sweep) {
  return fmt::format("{:.1f} ns at 8 KiB, {:.1f} ns at 64 MiB, {:.1f} ns at 256 MiB",
                     latency_at(sweep.points, 8ull << 10), latency_at(sweep.points, 64ull << 20),
                     latency_at(sweep.points, 256ull << 20));
}

}  // namespace hv
