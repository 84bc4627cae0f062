/*
 * Words the machine facts as short English texts for memory, board, clocks and run environment.
 * Each function builds its text from the values that are known and leaves out zeros and empty
 * texts, except the memory size and the load, which are printed even when 0.
 */
#include "facts/report_texts.h"

#include <fmt/format.h>

#include <vector>

#include "core/text.h"

namespace hv {
namespace {

uint32_t effective_mtps(const MachineFacts& f) {
  return f.ram_configured_mtps != 0 ? f.ram_configured_mtps : f.ram_speed_mtps;
}

}  // namespace

std::string join_vendor_model(std::string_view maker, std::string_view model) {
  maker = trim(maker);
  model = trim(model);
  if (maker.empty()) return std::string(model);
  if (model.empty()) return std::string(maker);
  // Avoids naming the maker twice, ignoring ASCII case: "Abc" and "ABC X1" give "ABC X1", while
  // "Abc" and "X1" give "Abc X1".
  if (ascii_lower(model).starts_with(ascii_lower(maker))) return std::string(model);
  return fmt::format("{} {}", maker, model);
}

std::string memory_summary(const MachineFacts& f) {
  std::string text = fmt::format("{} GB", f.ram_gb);
  const uint32_t e = effective_mtps(f);
  if (!f.ram_type.empty()) {
    text += " " + f.ram_type;
    if (e != 0) text += fmt::format("-{}", e);
  }
  std::vector<std::string> parts;
  if (f.ram_sticks != 0) parts.push_back(fmt::format("{} stick{}", f.ram_sticks, f.ram_sticks == 1 ? "" : "s"));
  if (f.ram_channels == 1) {
    parts.emplace_back("single channel");
  } else if (f.ram_channels == 2) {
    parts.emplace_back("dual channel");
  } else if (f.ram_channels >= 3) {
    parts.push_back(fmt::format("{} channels", f.ram_channels));
  }
  if (!parts.empty()) text += fmt::format(" ({})", join(parts, ", "));
  const uint32_t r = f.ram_speed_mtps;
  // With 4800 rated and 6000 configured, the gain is 1200 / 4800, and the text ends in ", rated
  // 4800 (+25% profile)". A configured speed below the rated one adds only the rating. With no
  // configured speed the two are equal and nothing is added.
  if (r != 0 && e > r) {
    text += fmt::format(", rated {} (+{:.0f}% profile)", r, (double(e) - double(r)) / double(r) * 100.0);
  } else if (r != 0 && e != r) {
    text += fmt::format(", rated {}", r);
  }
  return text;
}

std::string board_summary(const MachineFacts& f) {
  if (f.bios.empty()) return f.board;
  return f.board + (f.board.empty() ? "BIOS " : ", BIOS ") + f.bios;
}

std::string clock_summary(uint32_t max_mhz, uint32_t boot_mhz) {
  if (max_mhz == 0 && boot_mhz == 0) return {};
  if (boot_mhz == 0) return fmt::format("{} MHz max", max_mhz);
  if (max_mhz == 0) return fmt::format("{} MHz at boot", boot_mhz);
  // Allows 2% above the maximum before the hint appears: for 5000 MHz the margin is 100, so 5100
  // passes and 5101 does not. The 64-bit sum cannot overflow.
  if (uint64_t{boot_mhz} > uint64_t{max_mhz} + max_mhz / 50) {
    return fmt::format("{} MHz at boot, {} MHz max (boot above max: check for a BCLK overclock)", boot_mhz, max_mhz);
  }
  return fmt::format("{} MHz at boot, {} MHz max", boot_mhz, max_mhz);
}

std::string environment_summary(const MachineFacts& f) {
  std::vector<std::string> parts;
  if (!f.power_plan.empty()) parts.push_back(f.power_plan);
  // Any other source text, such as "unknown", is left out.
  if (f.power_source == "battery") {
    parts.emplace_back("on battery");
  } else if (f.power_source == "ac") {
    parts.emplace_back("on mains");
  }
  parts.push_back(fmt::format("{}% busy at start", f.load_percent));
  return join(parts, ", ");
}

std::string memory_short(const MachineFacts& f) {
  std::string_view type = trim(f.ram_type);
  // The size appears only when the type is unknown; otherwise the text is the type with its speed,
  // such as "DDR5-6000".
  if (type.empty()) return fmt::format("{} GB", f.ram_gb);
  const uint32_t e = effective_mtps(f);
  if (e == 0) return std::string(type);
  return fmt::format("{}-{}", type, e);
}

}  // namespace hv
