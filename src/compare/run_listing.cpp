#include "compare/run_listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "compare/comparison_output.h"

namespace hv {
namespace {

std::string figure_label(const Figure& f) {
  return fmt::format("  {} ({}{})", f.label, f.unit, f.better == Better::lower ? ", lower is better" : "");
}

// The figures of one group, in the document's order.
struct Group {
  std::string_view name;
  std::vector<const Figure*> figures;
};

std::vector<Group> groups_of(const RunFigures& run) {
  std::vector<Group> out;
  for (const Figure& f : run.figures) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.name == f.group; });
    if (it == out.end()) it = out.insert(out.end(), Group{f.group, {}});
    it->figures.push_back(&f);
  }
  return out;
}

// The one reason every figure of the group gives for being missing; empty
// when one was measured or the reasons differ.
std::string_view shared_reason(const Group& g) {
  const std::string_view first = g.figures.front()->unavailable;
  const bool shared = std::all_of(g.figures.begin(), g.figures.end(), [&](const Figure* f) {
    return !f->value && !f->unavailable.empty() && f->unavailable == first;
  });
  return shared ? first : std::string_view();
}

}  // namespace

std::string run_listing_text(const RunFigures& run, std::string_view source) {
  std::string out = fmt::format("{:<13}{}\n{:<13}{}\n", "Run", source, "Machine", run.machine.summary());
  size_t width = 38;
  for (const Figure& f : run.figures) width = std::max(width, figure_label(f).size());
  for (const Group& g : groups_of(run)) {
    if (const std::string_view reason = shared_reason(g); !reason.empty()) {
      out += fmt::format("\n{}: {}\n", g.name, reason);
      continue;
    }
    out += fmt::format("\n{}\n", g.name);
    for (const Figure* f : g.figures) {
      if (f->value) {
        out += fmt::format("{:<{}} {:>10}\n", figure_label(*f), width, figure_value_text(*f->value));
      } else {
        out += fmt::format("{:<{}} {:>10}  {}\n", figure_label(*f), width, "-",
                           f->unavailable.empty() ? "not measured" : f->unavailable);
      }
    }
  }
  return out;
}

Json run_listing_document(const RunFigures& run, std::string_view source) {
  Json figures = Json::array();
  for (const Figure& f : run.figures) {
    Json figure = Json::object()
                      .add("group", Json::string(f.group))
                      .add("key", Json::string(f.key))
                      .add("label", Json::string(f.label))
                      .add("unit", Json::string(f.unit))
                      .add("better", Json::string(f.better == Better::higher ? "higher" : "lower"))
                      .add("value", Json::number_or_null(f.value))
                      .add("spread_percent", Json::number(f.spread_percent))
                      .add("unavailable", f.value ? Json() : Json::string(f.unavailable));
    figures.push(std::move(figure));
  }
  const MachineLabel& m = run.machine;
  Json doc = Json::object()
                 .add("source", Json::string(source))
                 .add("machine", Json::object()
                                     .add("summary", Json::string(m.summary()))
                                     .add("chip", Json::string(m.chip))
                                     .add("board", Json::string(m.board))
                                     .add("gpu_name", Json::string(m.gpu_name))
                                     .add("os", Json::string(m.os))
                                     .add("os_version", Json::string(m.os_version))
                                     .add("ram_gb", Json::integer(m.ram_gb))
                                     .add("total_cores", Json::integer(m.total_cores)))
                 .add("figures", std::move(figures));
  sort_members(doc);
  return doc;
}

}  // namespace hv
