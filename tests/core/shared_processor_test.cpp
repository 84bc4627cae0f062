#include "core/shared_processor.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(SharedProcessor, OneLinePerPartOfTheRun) {
  struct Case {
    SharedProcessor reading;
    const char* line;
  };
  const Case cases[] = {
      {{"cpu", 35.2}, "Another program used 35 % of the processor during the CPU tests: the CPU figures may be low"},
      {{"memory", 49.5},
       "Another program used 50 % of the processor during the memory tests: the RAM figures may be low"},
      {{"disk", 12}, "Another program used 12 % of the processor during the disk tests: the disk figures may be low"},
      {{"extended", 100},
       "Another program used 100 % of the processor during the extended tests: their figures may be low"},
      {{"preflight", 98}, "Another program used 98 % of the processor when the run started"},
  };
  for (const Case& c : cases) EXPECT_EQ(shared_processor_line(c.reading), c.line);
}

TEST(SharedProcessor, ReasonNamesTheRunThatSharedIt) {
  EXPECT_EQ(shared_processor_reason(std::nullopt, 35.4), "the new run shared the processor with other work (35 %)");
  EXPECT_EQ(shared_processor_reason(20, std::nullopt), "the old run shared the processor with other work (20 %)");
  EXPECT_EQ(shared_processor_reason(20, 35), "both runs shared the processor with other work (20 % and 35 %)");
  EXPECT_EQ(shared_processor_reason(std::nullopt, std::nullopt), "");
  const std::vector<SharedProcessor> readings = {{"preflight", 40}, {"cpu", 35}};
  EXPECT_EQ(shared_percent(readings, "cpu"), 35);
  EXPECT_EQ(shared_percent(readings, "memory"), std::nullopt);
}

}  // namespace
}  // namespace hv
