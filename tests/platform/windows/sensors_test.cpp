// The thermal zone reader on the machine it runs on, against the performance
// counters asked without it. Wine offers no thermal zone counter, so there
// the reader must find no sensor rather than fail.
#include <windows.h>
#include <pdh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "platform/sensors.h"

namespace hv::platform {
namespace {

bool system_offers_thermal_zone_counters() {
  PDH_HQUERY query = nullptr;
  if (PdhOpenQueryW(nullptr, 0, &query) != ERROR_SUCCESS) return false;
  bool offered = false;
  for (const wchar_t* path : {L"\\Thermal Zone Information(*)\\High Precision Temperature",
                              L"\\Thermal Zone Information(*)\\Temperature"}) {
    PDH_HCOUNTER counter = nullptr;
    offered = offered || PdhAddEnglishCounterW(query, path, 0, &counter) == ERROR_SUCCESS;
  }
  PdhCloseQuery(query);
  return offered;
}

TEST(ThermalZones, ReaderFindsWhatTheSystemOffers) {
  const bool offered = system_offers_thermal_zone_counters();
  TemperatureReader reader("/");
  // A second read goes through the query the first one left open.
  for (int sample = 0; sample < 2; ++sample) {
    const std::vector<TemperatureSensor> sensors = reader.read();
    if (!offered) {
      EXPECT_TRUE(sensors.empty()) << sample;
      continue;
    }
    for (const TemperatureSensor& s : sensors) {
      EXPECT_FALSE(s.name.empty()) << sample;
      EXPECT_GE(s.celsius, kLowestPlausibleKelvin - 273.15) << s.name;
      EXPECT_LE(s.celsius, kHighestPlausibleKelvin - 273.15) << s.name;
    }
  }
}

// The thermal state and the timeline read the same zones.
TEST(ThermalZones, HighestIsTheHottestSensor) {
  const std::vector<TemperatureSensor> sensors = read_temperature_sensors("/");
  const std::optional<double> highest = highest_temperature_celsius("/");
  ASSERT_EQ(highest.has_value(), !sensors.empty());
  if (!highest) return;
  double hottest = sensors.front().celsius;
  for (const TemperatureSensor& s : sensors) hottest = std::max(hottest, s.celsius);
  // Two reads a moment apart: a zone may have moved by a few tenths.
  EXPECT_NEAR(*highest, hottest, 2.0);
}

}  // namespace
}  // namespace hv::platform
