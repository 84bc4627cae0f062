#include "core/shared_processor.h"

#include <fmt/format.h>

#include <algorithm>

namespace hv {
namespace {

struct Wording {
  std::string_view during;
  std::string_view tests;
  std::string_view figures;
};

// By section name, in run order.
constexpr Wording kWordings[] = {
    {"cpu", "the CPU tests", "the CPU figures"},
    {"memory", "the memory tests", "the RAM figures"},
    {"disk", "the disk tests", "the disk figures"},
    {"gpu", "the GPU tests", "the GPU figures"},
    {"fps", "the FPS scenes", "the FPS figures"},
    {"llm", "the LLM tests", "the LLM figures"},
    {"extended", "the extended tests", "their figures"},
};

std::string percent_text(double percent) { return fmt::format("{:.0f} %", percent); }

}  // namespace

std::string shared_processor_line(const SharedProcessor& r) {
  const std::string used = fmt::format("Another program used {} of the processor", percent_text(r.other_percent));
  for (const Wording& w : kWordings) {
    if (w.during == r.during) return fmt::format("{} during {}: {} may be low", used, w.tests, w.figures);
  }
  return used + " when the run started";
}

std::optional<double> shared_percent(const std::vector<SharedProcessor>& readings, std::string_view during) {
  auto it = std::find_if(readings.begin(), readings.end(), [&](const SharedProcessor& r) { return r.during == during; });
  if (it == readings.end()) return std::nullopt;
  return it->other_percent;
}

std::string shared_processor_reason(std::optional<double> old_percent, std::optional<double> new_percent) {
  constexpr std::string_view kShared = "shared the processor with other work";
  if (old_percent && new_percent) {
    return fmt::format("both runs {} ({} and {})", kShared, percent_text(*old_percent), percent_text(*new_percent));
  }
  if (new_percent) return fmt::format("the new run {} ({})", kShared, percent_text(*new_percent));
  if (old_percent) return fmt::format("the old run {} ({})", kShared, percent_text(*old_percent));
  return {};
}

}  // namespace hv
