#include "standard_rounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "core/stats.h"
#include "facts/machine_facts.h"
#include "session/run_document.h"
#include "suite/steps.h"

namespace hv::bench {
namespace {

constexpr long long kMinSustainedMib = 64;

std::expected<long long, std::string> whole_number(std::string_view word, std::string_view what) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size()) {
    return std::unexpected(fmt::format("{} must be a whole number, not \"{}\"", what, word));
  }
  return value;
}

}  // namespace

std::expected<RoundOptions, std::string> parse_round_options(std::span<char* const> args, int default_rounds,
                                                             int min_rounds, long long default_sustained_mib) {
  if (args.size() > 2) return std::unexpected("expected at most two arguments: [rounds] [sustained MiB]");
  RoundOptions options;
  options.rounds = default_rounds;
  if (!args.empty()) {
    auto rounds = whole_number(args[0], "the number of rounds");
    if (!rounds) return std::unexpected(rounds.error());
    // Clamped before narrowing, so that a huge count cannot wrap.
    options.rounds = static_cast<int>(std::clamp<long long>(*rounds, min_rounds, 1'000'000));
  }
  long long mib = default_sustained_mib;
  if (args.size() > 1) {
    auto given = whole_number(args[1], "the sustained write's size in MiB");
    if (!given) return std::unexpected(given.error());
    mib = *given;
  }
  if (mib != 0 || args.size() > 1) {
    // Past 1 TiB no scratch volume here has room; the clamp also keeps the shift in range.
    mib = std::clamp(mib, kMinSustainedMib, 1LL << 20);
    options.config.disk.sustained_total_bytes = static_cast<uint64_t>(mib) << 20;
  }
  return options;
}

RunReport measure_standard_steps(ProgressReporter& reporter, const SuiteConfig& config, std::string_view seed_text) {
  RunReport r;
  r.cpu = run_cpu_step(reporter, config);
  r.memory = run_memory_step(reporter, config);
  r.disk = run_disk_step(seed_text, reporter, config);
  r.expanded.disk_extended = disk_extended_from(r.disk);
  return r;
}

std::expected<RunFigures, std::string> document_figures(const RunReport& report) {
  return read_run_figures(run_document_text(MachineFacts{}, report));
}

std::string_view kind_name(FigureKind kind) {
  switch (kind) {
    case FigureKind::cpu: return "cpu";
    case FigureKind::memory: return "memory";
    case FigureKind::latency: return "latency";
    case FigureKind::disk: return "disk";
    case FigureKind::gpu: return "gpu";
    case FigureKind::fps: return "fps";
    case FigureKind::model: return "model";
  }
  return "";
}

double range_percent(std::span<const double> values) {
  if (values.size() < 2) return 0;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const double m = median(values);
  return m > 0 ? (*hi - *lo) / m * 100 : 0;
}

std::vector<FigureSeries> collect_series(std::span<const RunFigures> runs) {
  std::vector<FigureSeries> out;
  std::map<std::string, size_t> at;
  for (const RunFigures& run : runs) {
    for (const Figure& f : run.figures) {
      if (!f.value) continue;
      auto [it, added] = at.try_emplace(f.key, out.size());
      if (added) out.push_back({f, {}, {}});
      FigureSeries& s = out[it->second];
      s.values.push_back(*f.value);
      s.pass_spreads.push_back(f.spread_percent);
    }
  }
  return out;
}

}  // namespace hv::bench
