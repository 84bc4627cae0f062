// The Windows program on the machine it runs on (under Wine in CI): the facts
// it collects and a whole run at test size, printed as the run document.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "session/run_document.h"
#include "facts/collect.h"
#include "facts/machine_id.h"
#include "platform/system.h"
#include "support/small_suite_config.h"
#include "suite/run_suite.h"

namespace hv {
namespace {

const MachineFacts& facts() {
  static const MachineFacts f = collect_machine_facts("Unknown GPU");
  return f;
}

TEST(ThisMachine, FactsInTheWindowsForms) {
  const MachineFacts& f = facts();
  EXPECT_EQ(f.os, "Windows");
  EXPECT_EQ(f.total_cores, platform::processor_count());
  EXPECT_FALSE(f.chip.empty());
  EXPECT_GE(f.disk_gb, 1u);
  EXPECT_LE(f.load_percent, 100u);
  EXPECT_TRUE(f.power_source == "ac" || f.power_source == "battery" || f.power_source == "unknown") << f.power_source;
  if (!f.wmi_capture_available && !f.context_note.starts_with("degraded")) {
    EXPECT_TRUE(f.context_note.starts_with("WMI hardware capture unavailable")) << f.context_note;
    EXPECT_TRUE(f.context_note.ends_with("; using SMBIOS and Win32 only")) << f.context_note;
  }
  const std::string id = machine_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(machine_id(), id);
}

// What `--json --quiet` prints, from a run at test size: one valid document
// with every section present or said to be unavailable.
TEST(ThisMachine, SmallRunGivesOneJsonDocument) {
  ProgressReporter quiet([](const ProgressEvent&) {});
  const RunReport report = run_suite(local_seed(), quiet, Presentation::OffScreen, testing::small_suite_config());
  const std::string text = run_document_text(facts(), report);
  const auto document = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << text;
  EXPECT_EQ(document["machine"]["os"], "Windows") << text;
  // For whoever reads the test log: what this system served.
  std::fputs(text.c_str(), stdout);
  std::fputs("\n", stdout);
}

}  // namespace
}  // namespace hv
