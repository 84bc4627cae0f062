// Bounded reads of outside text files, and the line iterator of the readers.

#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/block_devices.h"
#include "platform/sensors.h"
#include "platform/system_info.h"
#include "platform/volumes.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

using hv::testing::FixtureRoot;

// Copies each view into a string of its own, so the result can be compared as a plain vector.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : Lines(text)) out.emplace_back(line);
  return out;
}

TEST(Lines, EveryLineWithoutItsNewline) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of(""), V{});
  // A newline ends a line and does not start another: "\n" is one empty line, "a\n" is one line,
  // and empty text has none.
  EXPECT_EQ(lines_of("\n"), V{""});
  EXPECT_EQ(lines_of("a"), V{"a"});
  EXPECT_EQ(lines_of("a\n"), V{"a"});
  EXPECT_EQ(lines_of("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(lines_of("a\nb\n\n"), (V{"a", "b", ""}));
}

TEST(TextFile, CutAtTheLimit) {
  FixtureRoot root({{"small", "abc"}, {"exact", std::string(8192, 'x')}, {"large", std::string(10000, 'y')}});
  EXPECT_EQ(read_text_file(root.path() / "small", 2), "ab");
  EXPECT_EQ(read_text_file(root.path() / "exact", 8192)->size(), 8192u);
  EXPECT_EQ(read_text_file(root.path() / "large", 5000)->size(), 5000u);
  // A limit of 0 gives an empty text, which is a different result from the missing file below.
  EXPECT_EQ(read_text_file(root.path() / "large", 0), "");
  EXPECT_EQ(read_text_file(root.path() / "large")->size(), 10000u);
  EXPECT_FALSE(read_text_file(root.path() / "missing"));
}

TEST(TextFile, LinesCutAfterTheLastWholeLine) {
  FixtureRoot root({{"table", "first 1\nsecond 22\nthird 333\n"}});
  const auto path = root.path() / "table";
  struct Case {
    size_t limit;
    const char* text;
  };
  // The lines are 8, 10 and 10 bytes long with their newlines, so they end at 8, 18 and 28. A
  // limit of 17 loses the newline of the second line and with it the whole line, and 5 holds no
  // complete line at all.
  const Case cases[] = {
      {100, "first 1\nsecond 22\nthird 333\n"},  // under the limit: whole
      {28, "first 1\nsecond 22\nthird 333\n"},   // exactly the limit
      {27, "first 1\nsecond 22\n"},              // the last newline is past it
      {18, "first 1\nsecond 22\n"},
      {17, "first 1\n"},
      {5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text_lines(path, c.limit), c.text) << c.limit;
}

// Procfs tables above their limits: the readers finish and keep what lies
// within it, never a value cut in half.
TEST(TextFile, TablesAboveTheirLimits) {
  // The root mount comes first so that it lies within the limit, however much filler follows.
  std::string mountinfo = "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n";
  while (mountinfo.size() <= kSmallFileLimit) {
    mountinfo += "1000 22 0:99 / /run/user/1000/doc/a\\040long\\040path rw - fuse.portal portal rw\n";
  }
  std::string cpuinfo;
  for (int cpu = 0; cpuinfo.size() <= kCpuinfoLimit; ++cpu) {
    cpuinfo += "processor\t: " + std::to_string(cpu) +
               "\nmodel name\t: ACME Threadripper 9995WX\ncpu MHz\t\t: 4500.000\nflags\t\t: " +
               std::string(3000, 'f') + "\n\n";
  }
  // Padding puts the limit two digits into a clock: a cut there reads 45 MHz.
  const std::string_view key = "cpu MHz\t\t: ";
  // Finds the last clock whose key and first two digits end at or before the limit.
  const size_t last = cpuinfo.rfind(key, kCpuinfoLimit - key.size() - 2);
  ASSERT_NE(last, std::string::npos);
  // The gap is filled with spaces ahead of the first "flags". This moves all later text, including
  // the chosen clock, by just that much and leaves every clock line intact.
  cpuinfo.insert(cpuinfo.find("flags"), kCpuinfoLimit - (last + key.size() + 2), ' ');
  // Confirms the setup: "45" is the last thing inside the limit and "00" the first thing past it.
  ASSERT_EQ(cpuinfo.substr(kCpuinfoLimit - 2, 4), "4500");
  FixtureRoot root({{"proc/self/mountinfo", mountinfo},
                    {"proc/cpuinfo", cpuinfo},
                    {"sys/block/nvme0n1/dev", "259:0\n"},
                    {"sys/block/nvme0n1/nvme0n1p2/dev", "259:2\n"},
                    {"sys/block/nvme0n1/nvme0n1p2/partition", "2\n"}});
  // The root mount has device number 259:2, which is the partition nvme0n1p2. The answer must be
  // the disk that holds it, not the partition.
  EXPECT_EQ(system_disk(root.path()), "nvme0n1");
  EXPECT_FALSE(list_volumes(root.path()).empty());
  EXPECT_EQ(read_processor_brand(root.path()), "ACME Threadripper 9995WX");
  for (uint32_t mhz : processor_clocks_mhz(root.path())) ASSERT_EQ(mhz, 4500u);
}

}  // namespace
}  // namespace hv::platform
