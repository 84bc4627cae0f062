/*
 * Ties section names, Section values and run tasks together. The table in section_name serves both
 * directions: parse_section_list compares each typed name with it index by index, while
 * SectionSet::names and the error texts print from it. Loops run from index 0 to kSectionCount -
 * 1, so the enum order is also the printed order.
 */
#include "core/sections.h"

#include <fmt/format.h>

#include "core/text.h"

namespace hv {
namespace {

// The name as typed, echoed back without control bytes and at a length a
// message line can hold.
std::string shown_name(std::string_view name) {
  std::string out;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
  // compare below 0x20 and turn into question marks.
  for (char c : name.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (name.size() > 40) out += "...";
  return out;
}

}  // namespace

std::string_view section_name(Section s) {
  // Indexed by the enum value, so the order must stay that of Section.
  static constexpr std::array<std::string_view, kSectionCount> kNames = {"cpu", "memory", "disk",    "gpu",
                                                                         "fps", "llm",    "extended"};
  const size_t i = static_cast<size_t>(s);
  // section_from_index casts without a check, so a value past the table can arrive here.
  return i < kNames.size() ? kNames[i] : std::string_view("unknown");
}

std::string SectionSet::names() const {
  std::string out;
  for (size_t i = 0; i < kSectionCount; ++i) {
    if (!contains(section_from_index(i))) continue;
    if (!out.empty()) out += ", ";
    out += section_name(section_from_index(i));
  }
  return out;
}

std::string section_names_text() { return SectionSet::all().names(); }

std::optional<Section> section_of(TaskId task) {
  // There is no default case, so a compiler that warns about unhandled enum values can point out a
  // new TaskId.
  switch (task) {
    case TaskId::CpuSingle:
    case TaskId::CpuAll:
      return Section::Cpu;
    case TaskId::Ram:
      return Section::Memory;
    case TaskId::DiskBurst:
    case TaskId::DiskRandom:
    case TaskId::DiskSustained:
      return Section::Disk;
    case TaskId::GpuFp32:
    case TaskId::GpuFp16:
    case TaskId::GpuMatmul:
    case TaskId::GpuCopy:
      return Section::Gpu;
    case TaskId::FpsInstancing:
    case TaskId::FpsOverdraw:
    case TaskId::FpsLighting:
    case TaskId::FpsParticles:
    case TaskId::FpsRtReflections:
    case TaskId::FpsRtShadows:
    case TaskId::FpsSustained:
      return Section::Fps;
    // The sustained CPU task counts as extended, whereas FpsSustained stays with the fps section.
    case TaskId::CpuSustained:
    case TaskId::MemoryLadder:
    case TaskId::CpuPack:
    case TaskId::Inference:
    case TaskId::CacheSweep:
      return Section::Extended;
    case TaskId::Llm:
      return Section::Llm;
    case TaskId::Preflight:
    case TaskId::Upload:
      break;
  }
  return std::nullopt;
}

std::expected<SectionSet, std::string> parse_section_list(std::string_view list) {
  SectionSet set = SectionSet::none();
  size_t begin = 0;
  while (true) {
    const size_t comma = list.find(',', begin);
    const std::string_view raw = list.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    const std::string_view name = trim(raw);
    bool known = false;
    for (size_t i = 0; i < kSectionCount && !known; ++i) {
      if (name == section_name(section_from_index(i))) {
        // A repeated name sets the same bit again and changes nothing. "cpu, gpu" sets bits 0 and
        // 3.
        set.add(section_from_index(i));
        known = true;
      }
    }
    if (!known) {
      const std::string shown = name.empty() ? std::string("an empty name") : fmt::format("\"{}\"", shown_name(name));
      return std::unexpected(fmt::format("unknown section {}: the sections are {}", shown, section_names_text()));
    }
    // Tested after the piece is checked, so an empty list or a trailing comma still yields an
    // empty name and is refused.
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return set;
}

}  // namespace hv
