#include "platform/sensors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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

TEST(Sensors, EachSensorWithItsHighestReading) {
  FixtureRoot root({
      {"sys/class/hwmon/hwmon0/name", "k10temp\n"},
      {"sys/class/hwmon/hwmon0/temp1_input", "61250\n"},
      {"sys/class/hwmon/hwmon0/temp3_input", "72500\n"},
      {"sys/class/hwmon/hwmon0/temp3_label", "Tccd1\n"},
      {"sys/class/hwmon/hwmon0/temp3_max", "95000\n"},  // a limit, not a reading
      {"sys/class/hwmon/hwmon1/name", "nvme\n"},
      {"sys/class/hwmon/hwmon1/temp1_input", "38850\n"},
      {"sys/class/hwmon/hwmon2/name", "nvme\n"},  // a second drive of the same kind
      {"sys/class/hwmon/hwmon2/temp1_input", "41000\n"},
      {"sys/class/hwmon/hwmon3/name", "fans\n"},  // no temperature at all
      {"sys/class/hwmon/hwmon3/fan1_input", "1200\n"},
      {"sys/class/hwmon/hwmon4/temp1_input", "-128000\n"},  // "no reading"
      {"sys/class/hwmon/hwmon4/temp2_input", "255000\n"},
      {"sys/class/hwmon/hwmon5/name", "bad\tname with spaces and a very long tail that goes on\n"},
      {"sys/class/hwmon/hwmon5/temp1_input", "50000"},
      {"sys/class/thermal/thermal_zone0/type", "x86_pkg_temp\n"},
      {"sys/class/thermal/thermal_zone0/temp", "70000\n"},
      {"sys/class/thermal/thermal_zone1/temp", "garbage\n"},
      {"sys/class/thermal/thermal_zone2/temp", "45000\n"},  // no type file
  });
  const std::vector<TemperatureSensor> expected = {
      {"k10temp", 72.5},
      {"nvme", 38.85},
      {"nvme 2", 41.0},
      {"badnamewithspacesandaverylongtai", 50.0},
      {"x86_pkg_temp", 70.0},
      {"thermal_zone2", 45.0},
  };
  EXPECT_EQ(read_temperature_sensors(root.path()), expected);
  EXPECT_TRUE(read_temperature_sensors(FixtureRoot().path()).empty());
}

TEST(Sensors, HugeOrUnreadableSensorFilesAreAbsent) {
  FixtureRoot root({
      {"sys/class/hwmon/hwmon0/name", "huge\n"},
      {"sys/class/hwmon/hwmon0/temp1_input", std::string(200 * 1024, '7')},
      {"sys/class/thermal/thermal_zone0/type", "acpitz\n"},
  });
  // A folder where the reading should be: unreadable as a file.
  std::filesystem::create_directories(root.path() / "sys/class/thermal/thermal_zone0/temp");
  EXPECT_TRUE(read_temperature_sensors(root.path()).empty());
}

// One reader across samples still sees each new reading.
TEST(Sensors, ReaderReadsAfresh) {
  FixtureRoot root({
      {"sys/class/thermal/thermal_zone0/type", "acpitz\n"},
      {"sys/class/thermal/thermal_zone0/temp", "45000\n"},
  });
  TemperatureReader reader(root.path());
  EXPECT_EQ(reader.read(), (std::vector<TemperatureSensor>{{"acpitz", 45.0}}));
  root.write("sys/class/thermal/thermal_zone0/temp", "51500\n");
  root.write("sys/class/hwmon/hwmon0/name", "nvme\n");
  root.write("sys/class/hwmon/hwmon0/temp1_input", "38000\n");
  EXPECT_EQ(reader.read(), (std::vector<TemperatureSensor>{{"nvme", 38.0}, {"acpitz", 51.5}}));
}

TEST(Sensors, ThermalZoneCounterInCelsius) {
  using enum ThermalZoneUnit;
  struct Case {
    std::optional<double> value;
    ThermalZoneUnit unit;
    std::optional<double> celsius;
  };
  const Case cases[] = {
      {3132, tenths_of_kelvin, 40.05},
      {2731.5, tenths_of_kelvin, 0.0},
      {313, kelvin, 39.85},
      {273, kelvin, -0.15},
      {2000, tenths_of_kelvin, -73.15},  // the bounds are readings
      {4000, tenths_of_kelvin, 126.85},
      {200, kelvin, -73.15},
      {400, kelvin, 126.85},
      {1999, tenths_of_kelvin, std::nullopt},
      {4001, tenths_of_kelvin, std::nullopt},
      {199, kelvin, std::nullopt},
      {401, kelvin, std::nullopt},
      {0, kelvin, std::nullopt},  // an unused zone
      {0, tenths_of_kelvin, std::nullopt},
      {313, tenths_of_kelvin, std::nullopt},   // whole kelvin taken for tenths: 31.3 K
      {3132, kelvin, std::nullopt},            // tenths taken for whole kelvin
      {-3132, tenths_of_kelvin, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), kelvin, std::nullopt},
      {std::numeric_limits<double>::infinity(), tenths_of_kelvin, std::nullopt},
      {std::nullopt, kelvin, std::nullopt},  // no valid data
  };
  for (const Case& c : cases) {
    const std::optional<double> got = thermal_zone_celsius(c.value, c.unit);
    const std::string what = (c.value ? std::to_string(*c.value) : "none") + (c.unit == kelvin ? " K" : " dK");
    ASSERT_EQ(got.has_value(), c.celsius.has_value()) << what;
    if (got) {
      EXPECT_NEAR(*got, *c.celsius, 1e-9) << what;
    }
  }
}

TEST(Sensors, ThermalZonesAsSensors) {
  const ThermalZoneReading zones[] = {
      {"\\_TZ.TZ00", 3132},
      {"\\_TZ.TZ01", 0},  // unused
      {"\\_TZ.TZ02", std::nullopt},
      {"\\_TZ.CPUZ", 3481},
      {"\\_TZ.TZ00", 3000},  // a second zone of one name
      {"", 3100},
      {"\\_SB.PCI0.LPCB.EC0 zone\tname that runs on", 3200},
      {"\\_TZ.\u00e9t\u00e9", 3300},  // letters beyond ASCII are dropped
  };
  const std::vector<TemperatureSensor> expected = {
      {"\\_TZ.TZ00", 40.05},
      {"\\_TZ.CPUZ", 74.95},
      {"\\_TZ.TZ00 2", 26.85},
      {"thermal_zone5", 36.85},
      {"\\_SB.PCI0.LPCB.EC0zonenamethatru", 46.85},
      {"\\_TZ.t", 56.85},
  };
  const std::vector<TemperatureSensor> got = thermal_zone_sensors(zones, ThermalZoneUnit::tenths_of_kelvin);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, expected[i].name) << i;
    EXPECT_NEAR(got[i].celsius, expected[i].celsius, 1e-9) << i;
  }
  EXPECT_TRUE(thermal_zone_sensors({}, ThermalZoneUnit::kelvin).empty());
}

TEST(Sensors, PackageEnergyCounters) {
  FixtureRoot root({
      {"sys/class/powercap/intel-rapl:0/name", "package-0\n"},
      {"sys/class/powercap/intel-rapl:0/energy_uj", "123456789\n"},
      {"sys/class/powercap/intel-rapl:0/max_energy_range_uj", "262143328850\n"},
      {"sys/class/powercap/intel-rapl:0:0/name", "core\n"},  // part of the package
      {"sys/class/powercap/intel-rapl:0:0/energy_uj", "5\n"},
      {"sys/class/powercap/intel-rapl:0:0/max_energy_range_uj", "10\n"},
      {"sys/class/powercap/intel-rapl:1/name", "package-1\n"},
      {"sys/class/powercap/intel-rapl:1/max_energy_range_uj", "100\n"},  // energy_uj readable by root only
      {"sys/class/powercap/intel-rapl:2/name", "package-2\n"},
      {"sys/class/powercap/intel-rapl:2/energy_uj", "7\n"},
      {"sys/class/powercap/intel-rapl:2/max_energy_range_uj", "0\n"},
  });
  const std::vector<EnergyCounter> counters = read_package_energy(root.path());
  ASSERT_EQ(counters.size(), 1u);
  EXPECT_EQ(counters[0].name, "package-0");
  EXPECT_EQ(counters[0].energy_uj, 123456789u);
  EXPECT_EQ(counters[0].max_energy_range_uj, 262143328850u);
  EXPECT_TRUE(read_package_energy(FixtureRoot().path()).empty());
}

TEST(Sensors, EnergyDeltaAcrossAWrap) {
  struct Case {
    uint64_t before, after, range;
    std::optional<uint64_t> delta;
  };
  const Case cases[] = {
      {100, 250, 1000, 150},
      {900, 100, 1000, 200},  // wrapped once
      {500, 500, 1000, 0},
      {0, 1000, 1000, 1000},
      {100, 200, 0, std::nullopt},     // no range known
      {1500, 100, 1000, std::nullopt},  // beyond the range: a reset, not a wrap
      {100, 1500, 1000, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(energy_delta_uj(c.before, c.after, c.range), c.delta) << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace hv::platform
