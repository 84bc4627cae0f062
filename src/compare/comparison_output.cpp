#include "compare/comparison_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hv {
namespace {

std::string value_or_dash(const std::optional<double>& v) { return v ? figure_value_text(*v) : "-"; }

std::string verdict_cell(const ComparedFigure& f) {
  switch (f.verdict) {
    case Verdict::within_noise: return fmt::format("within noise (band {:.1f}%)", f.band_percent);
    case Verdict::not_comparable: return fmt::format("not comparable: {}", f.reason);
    default: return std::string(verdict_text(f.verdict));
  }
}

Json side(const MachineLabel& m, const std::string& source) {
  return Json::object()
      .add("source", Json::string(source))
      .add("machine", Json::string(m.summary()))
      .add("chip", Json::string(m.chip))
      .add("gpu_name", Json::string(m.gpu_name));
}

// The one reason shared by the figures of the group that starts at `first`
// when neither run measured any of them; empty otherwise.
std::string unmeasured_reason(const std::vector<ComparedFigure>& figures, size_t first) {
  const std::string& group = figures[first].group;
  const std::string& reason = figures[first].reason;
  for (size_t i = first; i < figures.size() && figures[i].group == group; ++i) {
    const ComparedFigure& f = figures[i];
    if (f.old_value || f.new_value || f.reason.empty() || f.reason != reason) return {};
  }
  return reason;
}

}  // namespace

std::string figure_value_text(double v) {
  // The magnitude picks the number of decimals, so a negative value gets as many as its positive
  // twin: 123.4 prints as 123, 12.34 as 12.3 and 0.1234 as 0.123. The choice comes before the
  // rounding, so 99.96 takes the one-decimal branch and prints as 100.0.
  const double a = std::fabs(v);
  if (a >= 100) return fmt::format("{:.0f}", v);
  if (a >= 10) return fmt::format("{:.1f}", v);
  if (a >= 1) return fmt::format("{:.2f}", v);
  return fmt::format("{:.3f}", v);
}

std::string comparison_summary(const Comparison& c) {
  size_t better = 0, worse = 0, noise = 0, other = 0;
  for (const ComparedFigure& f : c.figures) {
    switch (f.verdict) {
      case Verdict::better: ++better; break;
      case Verdict::worse: ++worse; break;
      case Verdict::within_noise: ++noise; break;
      case Verdict::not_comparable: ++other; break;
    }
  }
  return fmt::format("{} better, {} worse, {} within noise, {} not comparable", better, worse, noise, other);
}

// A change that rounds to zero is shown as no change, never as "-0.0%".
std::string change_text(double percent) {
  return fmt::format("{:+.1f}%", std::fabs(percent) < 0.05 ? 0.0 : percent);
}

std::string comparison_text(const Comparison& c) {
  std::string out;
  out += fmt::format("{:<13}{}\n", "Old run", c.old_source);
  out += fmt::format("{:<13}{}\n", "New run", c.new_source);
  if (!c.same_machine) {
    out += fmt::format("{:<13}{}\n", "Old machine", c.old_machine.summary());
    out += fmt::format("{:<13}{}\n", "New machine", c.new_machine.summary());
  }
  std::vector<std::string> labels;
  size_t label_width = 38;
  for (const ComparedFigure& f : c.figures) {
    labels.push_back(
        fmt::format("  {} ({}{})", f.label, f.unit, f.better == Better::lower ? ", lower is better" : ""));
    label_width = std::max(label_width, labels.back().size());
  }
  auto row = [&](std::string_view label, std::string_view old_value, std::string_view new_value,
                 std::string_view change, std::string_view verdict) {
    return fmt::format("{:<{}} {:>10} {:>10} {:>8}  {}\n", label, label_width, old_value, new_value, change, verdict);
  };
  out += fmt::format("\n{}\n\n", comparison_summary(c));
  out += row("Figure", "old", "new", "change", "verdict");
  std::string group;
  bool collapsed = false;
  for (size_t i = 0; i < c.figures.size(); ++i) {
    const ComparedFigure& f = c.figures[i];
    if (f.group != group) {
      group = f.group;
      const std::string reason = unmeasured_reason(c.figures, i);
      collapsed = !reason.empty();
      out += collapsed ? fmt::format("\n{}: {}\n", group, reason) : fmt::format("\n{}\n", group);
    }
    if (collapsed) continue;
    out += row(labels[i], value_or_dash(f.old_value), value_or_dash(f.new_value),
               f.change_percent ? change_text(*f.change_percent) : "", verdict_cell(f));
  }
  return out;
}

Json comparison_document(const Comparison& c) {
  Json figures = Json::array();
  for (const ComparedFigure& f : c.figures) {
    figures.push(Json::object()
                     .add("group", Json::string(f.group))
                     .add("key", Json::string(f.key))
                     .add("label", Json::string(f.label))
                     .add("unit", Json::string(f.unit))
                     .add("better", Json::string(f.better == Better::higher ? "higher" : "lower"))
                     .add("old", Json::number_or_null(f.old_value))
                     .add("new", Json::number_or_null(f.new_value))
                     .add("change_percent", Json::number_or_null(f.change_percent))
                     .add("band_percent", Json::number(f.band_percent))
                     .add("verdict", Json::string(verdict_text(f.verdict)))
                     .add("reason", f.reason.empty() ? Json() : Json::string(f.reason)));
  }
  Json doc = Json::object()
                 .add("old", side(c.old_machine, c.old_source))
                 .add("new", side(c.new_machine, c.new_source))
                 .add("same_machine", Json::boolean(c.same_machine))
                 .add("figures", std::move(figures));
  sort_members(doc);
  return doc;
}

}  // namespace hv
