/*
 * Checks how processor clocks and temperatures are read from procfs and sysfs text. Parsers are
 * tested on literals, and the readers that walk folders on a FixtureRoot with decoy files beside
 * the real ones. With no source present, a reader gives an empty result.
 */
#include "platform/sensors.h"

#include <gtest/gtest.h>

#include "support/fixture_root.h"

namespace hv::platform {
namespace {

using hv::testing::FixtureRoot;

TEST(Sensors, CpuinfoClocks) {
  // The fraction is dropped, not rounded: 2096.060 gives 2096, and further down 2096.9 does too.
  // Spacing around the colon may vary.
  EXPECT_EQ(parse_cpuinfo_mhz("processor\t: 0\ncpu MHz\t\t: 2096.060\nflags : x\n\nprocessor : 1\ncpu MHz : 3100\n"),
            (std::vector<uint32_t>{2096, 3100}));
  EXPECT_TRUE(parse_cpuinfo_mhz("cpu MHz : fast\ncpu MHz:\ncpu MHzz : 5\n").empty());
  EXPECT_TRUE(parse_cpuinfo_mhz("").empty());
}

TEST(Sensors, FrequencyDriverBeforeCpuinfo) {
  FixtureRoot root({
      {"sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3400000\n"},
      {"sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1200500\n"},
      {"sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "999000\n"},  // not a processor
      {"sys/devices/system/cpu/cpuidle/x", ""},
      {"proc/cpuinfo", "cpu MHz : 2096.0\n"},
  });
  // The driver reports kHz, so 1200500 becomes 1200 MHz. Its figures replace those of cpuinfo, and
  // the two lists are not merged.
  EXPECT_EQ(processor_clocks_mhz(root.path()), (std::vector<uint32_t>{3400, 1200}));

  FixtureRoot only_cpuinfo({{"proc/cpuinfo", "cpu MHz : 2096.0\ncpu MHz : 2096.9\n"}});
  EXPECT_EQ(processor_clocks_mhz(only_cpuinfo.path()), (std::vector<uint32_t>{2096, 2096}));
  EXPECT_TRUE(processor_clocks_mhz(FixtureRoot().path()).empty());
}

TEST(Sensors, HottestSensor) {
  FixtureRoot root({
      {"sys/class/thermal/thermal_zone0/temp", "45000\n"},
      {"sys/class/thermal/thermal_zone1/temp", "garbage\n"},
      {"sys/class/thermal/cooling_device0/temp", "99000\n"},  // not a zone
      {"sys/class/hwmon/hwmon0/temp1_input", "70000\n"},
      {"sys/class/hwmon/hwmon0/temp1_crit", "105000\n"},  // a limit, not a reading
      {"sys/class/hwmon/hwmon1/temp3_input", "-5000\n"},
  });
  // The candidates are 45, 70 and -5 degrees, and the unreadable zone is passed over without
  // spoiling the rest. Counting the decoys would give 99 or 105.
  ASSERT_TRUE(highest_temperature_celsius(root.path()));
  EXPECT_DOUBLE_EQ(*highest_temperature_celsius(root.path()), 70.0);
  EXPECT_FALSE(highest_temperature_celsius(FixtureRoot().path()));
  // Spaces around the number are allowed, but a trailing letter rejects the whole text.
  EXPECT_DOUBLE_EQ(*parse_millidegrees(" 84999 "), 84.999);
  EXPECT_FALSE(parse_millidegrees("12a"));
  EXPECT_FALSE(parse_millidegrees(""));
}

}  // namespace
}  // namespace hv::platform
