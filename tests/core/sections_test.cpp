/*
 * Covers the choice of sections for a run: parse_section_list turns a comma-separated list into a
 * SectionSet or an error text, and section_of maps a task to its section, if it has one.
 */
#include "core/sections.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

SectionSet set_of(std::initializer_list<Section> sections) {
  // Starts from none() because a default SectionSet already holds every section, and adding to
  // that would change nothing.
  SectionSet s = SectionSet::none();
  for (Section x : sections) s.add(x);
  return s;
}

TEST(SectionList, NamesAndRefusals) {
  const std::string names = "the sections are cpu, memory, disk, gpu, fps, llm, extended";
  struct Case {
    std::string list;
    std::expected<SectionSet, std::string> want;
  };
  // Spaces around names and repeated names are accepted. A refused name is echoed with control
  // characters replaced by "?" and is cut after 40 characters.
  const Case cases[] = {
      {"cpu", set_of({Section::Cpu})},
      {"cpu,memory", set_of({Section::Cpu, Section::Memory})},
      {" gpu , fps ", set_of({Section::Gpu, Section::Fps})},
      {"llm,llm", set_of({Section::Llm})},
      {"cpu,memory,disk,gpu,fps,llm,extended", SectionSet::all()},
      {"CPU", std::unexpected("unknown section \"CPU\": " + names)},  // names are case-sensitive
      {"cpu,", std::unexpected("unknown section an empty name: " + names)},
      {"", std::unexpected("unknown section an empty name: " + names)},
      {"ram", std::unexpected("unknown section \"ram\": " + names)},
      {"cpu,x\x1b[2J", std::unexpected("unknown section \"x?[2J\": " + names)},
      {std::string(50, 'a'), std::unexpected("unknown section \"" + std::string(40, 'a') + "...\": " + names)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_section_list(c.list), c.want) << c.list;
}

TEST(Sections, EveryRunTaskBelongsToOneSection) {
  EXPECT_EQ(section_of(TaskId::Preflight), std::nullopt);
  EXPECT_EQ(section_of(TaskId::Upload), std::nullopt);
  for (size_t i = 1; i < kRunTaskCount; ++i) {
    EXPECT_TRUE(section_of(task_from_index(i)).has_value()) << task_label(task_from_index(i));
  }
  EXPECT_EQ(section_of(TaskId::CpuSustained), Section::Extended);
  EXPECT_EQ(section_of(TaskId::Llm), Section::Llm);
  // Names come out in the fixed section order, not in the order of adding.
  EXPECT_EQ(set_of({Section::Disk, Section::Cpu}).names(), "cpu, disk");
  EXPECT_TRUE(SectionSet().is_all());
}

}  // namespace
}  // namespace hv
