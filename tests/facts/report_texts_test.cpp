/*
 * Checks the short texts that turn MachineFacts, clock figures and vendor names into report lines.
 * Each function is compared with exact wording, and the shared pattern is that an unknown part,
 * given as zero, blank or "unknown", is left out along with its punctuation.
 */
#include "facts/report_texts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Fills only the memory fields; the others keep their defaults.
MachineFacts memory(uint64_t gb, std::string type, uint32_t rated, uint32_t configured, uint32_t sticks,
                    uint32_t channels) {
  MachineFacts f;
  f.ram_gb = gb;
  f.ram_type = std::move(type);
  f.ram_speed_mtps = rated;
  f.ram_configured_mtps = configured;
  f.ram_sticks = sticks;
  f.ram_channels = channels;
  return f;
}

TEST(MemorySummary, Table) {
  struct Case {
    MachineFacts facts;
    const char* text;
  };
  // The configured speed is shown, or the rated one when it is 0. A differing rating is appended,
  // with a percentage only when the modules run faster: 6000 / 4800 = 1.25 gives +25%. Zero
  // channels means unknown, so that part is dropped.
  const Case cases[] = {
      {memory(32, "DDR5", 4800, 6000, 2, 2), "32 GB DDR5-6000 (2 sticks, dual channel), rated 4800 (+25% profile)"},
      {memory(16, "DDR4", 3200, 3200, 1, 0), "16 GB DDR4-3200 (1 stick)"},
      {memory(32, "DDR5", 5600, 4800, 2, 1), "32 GB DDR5-4800 (2 sticks, single channel), rated 5600"},
      {memory(64, "DDR5", 0, 0, 4, 4), "64 GB DDR5 (4 sticks, 4 channels)"},
      {memory(24, "", 0, 0, 0, 0), "24 GB"},
      {memory(24, "", 4800, 0, 0, 0), "24 GB"},  // no type: speed alone is not shown
      {memory(8, "LPDDR5", 6400, 0, 0, 0), "8 GB LPDDR5-6400"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_summary(c.facts), c.text);
}

TEST(MemoryShort, Table) {
  // The short form drops sticks and rating, and falls back to the size when the type is blank.
  EXPECT_EQ(memory_short(memory(32, "DDR5", 4800, 6000, 2, 2)), "DDR5-6000");
  EXPECT_EQ(memory_short(memory(32, " DDR5 ", 0, 0, 2, 2)), "DDR5");
  EXPECT_EQ(memory_short(memory(32, "  ", 4800, 0, 2, 2)), "32 GB");
  EXPECT_EQ(memory_short(memory(32, "DDR4", 2666, 0, 2, 2)), "DDR4-2666");
}

TEST(BoardSummary, Table) {
  struct Case {
    const char* board;
    const char* bios;
    const char* text;
  };
  const Case cases[] = {
      {"X670E", "1602", "X670E, BIOS 1602"},
      {"X670E", "", "X670E"},
      {"", "1602", "BIOS 1602"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    MachineFacts f;
    f.board = c.board;
    f.bios = c.bios;
    EXPECT_EQ(board_summary(f), c.text);
  }
}

TEST(ClockSummary, Table) {
  struct Case {
    uint32_t max, boot;
    const char* text;
  };
  // Boot clocks slightly above the maximum are tolerated: 4080 is exactly 2% over 4000 and passes,
  // while 4081 adds the hint.
  const Case cases[] = {
      {0, 0, ""},
      {4000, 0, "4000 MHz max"},
      {0, 3600, "3600 MHz at boot"},
      {4000, 4080, "4080 MHz at boot, 4000 MHz max"},
      {4000, 4081, "4081 MHz at boot, 4000 MHz max (boot above max: check for a BCLK overclock)"},
      {4000, 3500, "3500 MHz at boot, 4000 MHz max"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_summary(c.max, c.boot), c.text);
}

TEST(EnvironmentSummary, Table) {
  MachineFacts f;
  f.power_plan = "Balanced";
  f.power_source = "ac";
  f.load_percent = 3;
  EXPECT_EQ(environment_summary(f), "Balanced, on mains, 3% busy at start");
  f.power_source = "battery";
  EXPECT_EQ(environment_summary(f), "Balanced, on battery, 3% busy at start");
  f.power_plan.clear();
  f.power_source = "unknown";
  f.load_percent = 0;
  // A load of 0 is a real reading and stays, unlike the empty plan and the unknown source.
  EXPECT_EQ(environment_summary(f), "0% busy at start");
}

TEST(JoinVendorModel, Table) {
  struct Case {
    const char* maker;
    const char* model;
    const char* text;
  };
  // The maker is left out when the model already begins with it, ignoring case, and the model's
  // own spelling is kept: ACME with "acme X570" gives "acme X570".
  const Case cases[] = {
      {"ACME", "X570 PRO", "ACME X570 PRO"},
      {"ACME", "acme X570", "acme X570"},
      {"  ", " B650 ", "B650"},
      {"ACME", "", "ACME"},
      {"", "", ""},
      {"ASUSTeK COMPUTER INC.", "ROG STRIX", "ASUSTeK COMPUTER INC. ROG STRIX"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_vendor_model(c.maker, c.model), c.text);
}

}  // namespace
}  // namespace hv
