#include "ui/figure_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "compare/comparison_output.h"
#include "core/no_vulkan.h"
#include "ui/results.h"

namespace hv {
namespace {

// The run page's order of groups; a group it does not know goes last.
constexpr std::array<std::string_view, 11> kGroupOrder = {
    "CPU",           "Sustained", "CPU pack", "Inference", "Memory",       "Memory detail",
    "Cache latency", "Disk",      "GPU",      "LLM",       "Rendered FPS",
};

size_t group_rank(std::string_view group) {
  const auto it = std::find(kGroupOrder.begin(), kGroupOrder.end(), group);
  return static_cast<size_t>(it - kGroupOrder.begin());
}

std::string heading_of(std::string_view group) {
  if (group == "Sustained") return "SUSTAINED CPU AND FPS";
  std::string out(group);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// What the results block shows at its top: the CPU rows, the RAM and disk
// tiles, the GPU rows, each scene's average and 1% low.
bool in_headline(const Figure& f) {
  static constexpr std::array<std::string_view, 11> kKeys = {
      "cpu.single_rate", "cpu.multi_rate", "memory.read", "memory.write", "memory.copy", "disk.write",
      "disk.read",       "gpu.fp32",       "gpu.fp16",    "gpu.matmul",   "gpu.copy",
  };
  if (std::find(kKeys.begin(), kKeys.end(), f.key) != kKeys.end()) return true;
  if (f.key.starts_with("fps.") && (f.key.ends_with(".avg") || f.key.ends_with(".low1"))) return true;
  // Without a driver the headline says so once for the GPU and once for the
  // FPS: their figures are not listed again.
  return f.unavailable == kNoVulkanDriverText && (f.group == "GPU" || f.kind == FigureKind::fps);
}

std::string value_with_unit(const std::optional<double>& v, std::string_view unit) {
  if (!v) return "-";
  return unit == "%" ? fmt::format("{}%", figure_value_text(*v)) : fmt::format("{} {}", figure_value_text(*v), unit);
}

FigureLine delta_line(FigureLine line, const ComparedFigure& f) {
  const DeltaText d = delta_text(f);
  line.delta = d.text;
  line.delta_role = d.role;
  return line;
}

// A reason as the one line of a section: "Not run.", "Both runs: not measured."
std::string sentence(std::string_view reason) {
  std::string out(reason);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.ends_with('.')) out += '.';
  return out;
}

// Sections in the run page's order, each group's figures in document order.
template <typename Item, typename Group, typename Line>
std::vector<FigureSection> sections_of(const std::vector<Item>& items, Group group_of, Line line_of,
                                       std::string_view (*missing_of)(const Item&)) {
  std::vector<std::string> groups;
  for (const Item& i : items) {
    if (std::find(groups.begin(), groups.end(), group_of(i)) == groups.end()) groups.push_back(group_of(i));
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const std::string& a, const std::string& b) { return group_rank(a) < group_rank(b); });
  std::vector<FigureSection> out;
  for (const std::string& g : groups) {
    FigureSection section{heading_of(g), {}, {}};
    std::string_view shared;
    bool all_missing = true;
    for (const Item& i : items) {
      if (group_of(i) != g) continue;
      const std::string_view missing = missing_of(i);
      if (missing.empty() || (!shared.empty() && missing != shared)) all_missing = false;
      if (shared.empty()) shared = missing;
      section.lines.push_back(line_of(i));
    }
    if (all_missing && !shared.empty()) {
      section.lines.clear();
      section.missing = sentence(shared);
    }
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace

std::vector<FigureSection> figure_sections(const RunFigures& run, const Comparison* against, bool skip_headline) {
  std::vector<const Figure*> figures;
  for (const Figure& f : run.figures) {
    if (!skip_headline || !in_headline(f)) figures.push_back(&f);
  }
  auto line_of = [&](const Figure* f) {
    FigureLine line{f->label, f->value ? value_with_unit(f->value, f->unit)
                                       : fmt::format("N/A ({})", f->unavailable.empty() ? "not measured" : f->unavailable),
                    {}, Role::Muted};
    if (against) {
      for (const ComparedFigure& c : against->figures) {
        if (c.key == f->key) return delta_line(std::move(line), c);
      }
    }
    return line;
  };
  return sections_of<const Figure*>(
      figures, [](const Figure* f) { return f->group; }, line_of,
      [](const Figure* const& f) -> std::string_view { return f->value ? std::string_view() : f->unavailable; });
}

std::vector<FigureSection> compared_sections(const Comparison& c) {
  auto line_of = [](const ComparedFigure& f) {
    FigureLine line{f.label,
                    fmt::format("{} \u2192 {}", value_with_unit(f.old_value, f.unit), value_with_unit(f.new_value, f.unit)),
                    {}, Role::Muted};
    line = delta_line(std::move(line), f);
    if (line.delta.empty()) line.delta = "not comparable: " + f.reason;
    return line;
  };
  return sections_of<ComparedFigure>(
      c.figures, [](const ComparedFigure& f) { return f.group; }, line_of,
      [](const ComparedFigure& f) -> std::string_view {
        return f.old_value || f.new_value ? std::string_view() : std::string_view(f.reason);
      });
}

std::string kept_run_local_time(std::string_view file_name) {
  const std::optional<std::chrono::system_clock::time_point> end =
      kept_run_version(file_name) ? run_file_time(std::string(file_name)) : std::nullopt;
  if (!end) return std::string(file_name);
  const std::time_t t = std::chrono::system_clock::to_time_t(*end);
  // The window's one thread asks, so the C library's shared result is safe.
  const std::tm* local = std::localtime(&t);
  if (!local) return std::string(file_name);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                     local->tm_hour, local->tm_min);
}

KeptRunRow kept_run_row(const KeptRun& run) {
  auto value = [&](std::string_view key) -> std::string {
    for (const Figure& f : run.figures.figures) {
      if (f.key == key) return f.value ? figure_value_text(*f.value) : "-";
    }
    return "-";
  };
  KeptRunRow row;
  row.time = kept_run_local_time(run.name);
  row.figures = fmt::format("CPU {} / {} Mwork/s \u00b7 RAM {} GB/s \u00b7 FP32 {} GFLOP/s", value("cpu.single_rate"),
                            value("cpu.multi_rate"), value("memory.read"), value("gpu.fp32"));
  const bool narrowed = std::any_of(run.figures.figures.begin(), run.figures.figures.end(),
                                    [](const Figure& f) { return f.unavailable == "not run"; });
  if (narrowed) row.marks.push_back("narrowed");
  const bool shared = std::any_of(run.figures.figures.begin(), run.figures.figures.end(),
                                  [](const Figure& f) { return f.shared_percent.has_value(); });
  if (shared) row.marks.push_back("shared the processor");
  return row;
}

}  // namespace hv
