#include "compare/comparison.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/shared_processor.h"

namespace hv {
namespace {

// The narrowest band per kind of figure, in percent: the median run-to-run
// spread of the kind's figures over five rounds of benchmarks/repeatability,
// rounded up, measured in one sitting on a quiet 2-core virtual machine
// (medians CPU 5.8, memory 23.5, latency 23.8, disk 13.0 %). The widest figure
// of a kind moved far more there (CPU 17.7, memory 54.6, latency 197, disk
// 89.7 %: the 4 and 8 MiB blocks that straddle the last cache level, and the
// page-cached sustained write), so a floor that covered those would call
// every change of the kind "within noise"; the runs' own spreads widen the
// band for such figures instead. GPU, FPS and modeled figures are not
// repeated by the benchmark and keep a floor set by judgement.
struct FloorRow {
  FigureKind kind;
  double percent;
};
constexpr FloorRow kNoiseFloors[] = {
    {FigureKind::cpu, 6.0},   {FigureKind::memory, 24.0}, {FigureKind::latency, 24.0},
    {FigureKind::disk, 13.0}, {FigureKind::gpu, 10.0},    {FigureKind::fps, 10.0},
    {FigureKind::model, 10.0},
};

ComparedFigure base(const Figure& f) {
  ComparedFigure c;
  c.group = f.group;
  c.key = f.key;
  c.label = f.label;
  c.unit = f.unit;
  c.better = f.better;
  return c;
}

ComparedFigure not_comparable(const Figure& f, std::optional<double> old_value, std::optional<double> new_value,
                              std::string reason) {
  ComparedFigure c = base(f);
  c.old_value = old_value;
  c.new_value = new_value;
  c.band_percent = noise_floor_percent(f.kind);
  c.reason = std::move(reason);
  return c;
}

}  // namespace

double band_floor_percent(const Figure& old_figure, const Figure& new_figure) {
  // A run's own rounds on its own machine say how far the figure moves from
  // one run to the next there; a floor set for every machine does not.
  const std::optional<double> o = old_figure.round_spread_percent;
  const std::optional<double> n = new_figure.round_spread_percent;
  if (o && n) return (*o + *n) / 2;
  if (o || n) return o ? *o : *n;
  return noise_floor_percent(new_figure.kind);
}

double noise_floor_percent(FigureKind kind) {
  for (const FloorRow& row : kNoiseFloors) {
    if (row.kind == kind) return row.percent;
  }
  return 0;
}

std::string_view verdict_text(Verdict v) {
  switch (v) {
    case Verdict::better: return "better";
    case Verdict::worse: return "worse";
    case Verdict::within_noise: return "within noise";
    case Verdict::not_comparable: return "not comparable";
  }
  return "";
}

ComparedFigure compare_figure(const Figure& old_figure, const Figure& new_figure) {
  if (!old_figure.value || !new_figure.value) {
    std::string reason = !old_figure.value ? "old run: " + old_figure.unavailable : "";
    if (!new_figure.value) reason += (reason.empty() ? "new run: " : "; new run: ") + new_figure.unavailable;
    // One machine run twice usually misses a figure twice for one reason.
    if (!old_figure.value && !new_figure.value && old_figure.unavailable == new_figure.unavailable) {
      reason = "both runs: " + old_figure.unavailable;
    }
    return not_comparable(new_figure, old_figure.value, new_figure.value, reason);
  }
  // A figure measured while other work shared the processor tells about
  // that work as much as about the machine.
  if (old_figure.shared_percent || new_figure.shared_percent) {
    return not_comparable(new_figure, old_figure.value, new_figure.value,
                          shared_processor_reason(old_figure.shared_percent, new_figure.shared_percent));
  }
  ComparedFigure c = base(new_figure);
  const double o = *old_figure.value;
  const double n = *new_figure.value;
  c.old_value = o;
  c.new_value = n;
  c.change_percent = (n - o) / o * 100;
  c.band_percent = std::max(band_floor_percent(old_figure, new_figure),
                            (old_figure.spread_percent + new_figure.spread_percent) / 2);
  if (std::fabs(*c.change_percent) <= c.band_percent) {
    c.verdict = Verdict::within_noise;
  } else {
    const bool up = *c.change_percent > 0;
    c.verdict = up == (new_figure.better == Better::higher) ? Verdict::better : Verdict::worse;
  }
  return c;
}

Comparison compare_runs(const ComparedRun& old_run, const ComparedRun& new_run) {
  Comparison out;
  out.old_machine = old_run.figures.machine;
  out.new_machine = new_run.figures.machine;
  out.old_source = old_run.source;
  out.new_source = new_run.source;
  out.same_machine = out.old_machine.same_machine(out.new_machine);

  std::string version_reason;
  if (old_run.test_version && new_run.test_version && *old_run.test_version != *new_run.test_version) {
    version_reason = fmt::format("test version {} against {}", *old_run.test_version, *new_run.test_version);
  }
  const std::vector<Figure>& olds = old_run.figures.figures;
  const std::vector<Figure>& news = new_run.figures.figures;
  // The first figure of each key on either side, looked up once each: a
  // stored run comes from a client and may carry hundreds of figures.
  std::unordered_map<std::string_view, const Figure*> old_by_key;
  std::unordered_set<std::string_view> new_keys;
  for (const Figure& f : olds) old_by_key.emplace(f.key, &f);
  for (const Figure& f : news) new_keys.insert(f.key);

  // A figure only the old run has goes after the figure it followed there:
  // each run of them hangs after the last figure before it that both runs
  // have, or opens the list when there is none.
  std::vector<const Figure*> leading;
  std::unordered_map<std::string_view, std::vector<const Figure*>> trailing;
  const Figure* anchor = nullptr;
  for (const Figure& f : olds) {
    if (new_keys.contains(f.key)) {
      anchor = &f;
    } else {
      (anchor ? trailing[anchor->key] : leading).push_back(&f);
    }
  }
  // A figure the new run lacks because its stop came first says so.
  const std::vector<std::string>& cut = new_run.figures.stopped_sections;
  auto add_old_only = [&](const std::vector<const Figure*>& list) {
    for (const Figure* o : list) {
      const bool stopped = std::find(cut.begin(), cut.end(), figure_section(*o)) != cut.end();
      out.figures.push_back(
          not_comparable(*o, o->value, std::nullopt, stopped ? "new run: stopped" : "absent in the new run"));
    }
  };

  add_old_only(leading);
  for (const Figure& n : news) {
    auto found = old_by_key.find(n.key);
    if (found == old_by_key.end()) {
      out.figures.push_back(not_comparable(n, std::nullopt, n.value, "absent in the old run"));
      continue;
    }
    const Figure& o = *found->second;
    if (!version_reason.empty()) {
      out.figures.push_back(not_comparable(n, o.value, n.value, version_reason));
    } else {
      out.figures.push_back(compare_figure(o, n));
    }
    // After the first figure of its key only.
    auto after = trailing.find(n.key);
    if (after != trailing.end()) {
      add_old_only(after->second);
      trailing.erase(after);
    }
  }
  return out;
}

}  // namespace hv
