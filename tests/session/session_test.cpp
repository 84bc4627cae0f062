#include "session/session.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "facts/smbios_tables.h"
#include "suite/run_suite.h"
#include "support/fixture_root.h"
#include "support/loopback_server.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

using testing::LoopbackServer;

constexpr const char* kKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";

UploadSettings keyed(const LoopbackServer& server, const char* key = kKey) {
  UploadSettings s;
  s.key = key;
  s.seed_url = server.url("/api/v1/benchmarks/seed");
  s.upload_url = server.url("/api/v1/benchmarks");
  return s;
}

bool is_local(const RunSeed& seed) { return seed.id.starts_with("qs_") && seed.seed.size() == 64; }

TEST(ChooseSeed, ServerOnlyWhenWantedAndKeyed) {
  {
    LoopbackServer server({{200, R"({"seedId":"srv-1","seed":"00ff"})"}});
    SeedChoice c = choose_seed(SeedSource::ServerWhenKeyed, keyed(server));
    EXPECT_EQ(c.seed.id, "srv-1");
    EXPECT_EQ(c.seed.seed, "00ff");
    EXPECT_EQ(c.seed.min_elapsed_seconds, 180u);
    EXPECT_TRUE(c.notice_lines.empty());
  }
  // Not wanted, or wanted without a key: a local seed, and nothing is asked.
  for (const auto& [source, key] :
       {std::pair{SeedSource::Local, kKey}, std::pair{SeedSource::ServerWhenKeyed, " \n"}}) {
    LoopbackServer server(std::vector<testing::CannedReply>{});
    SeedChoice c = choose_seed(source, keyed(server, key));
    EXPECT_TRUE(is_local(c.seed)) << c.seed.id;
    EXPECT_TRUE(c.notice_lines.empty());
    EXPECT_EQ(server.connections(), 0);
  }
}

TEST(ChooseSeed, FailedRequestFallsBackWithTwoLines) {
  LoopbackServer server({{429, R"({"error":"slow down"})"}});
  SeedChoice c = choose_seed(SeedSource::ServerWhenKeyed, keyed(server));
  EXPECT_TRUE(is_local(c.seed)) << c.seed.id;
  EXPECT_EQ(c.notice_lines, (std::vector<std::string>{
                                "seed request failed: slow down",
                                "the run will continue, but test set 4 uploads need a server-issued seed"}));
}

// An impossible RAM buffer: the heap cannot supply it, whatever the machine.
SuiteConfig exhausting_config() {
  SuiteConfig config = testing::small_suite_config();
  config.ram.bytes = uint64_t(1) << 62;
  return config;
}

TEST(RunSession, ExhaustedHeapStopsTheRunAsAValue) {
  std::vector<ProgressEvent> events;
  ProgressReporter reporter([&](const ProgressEvent& e) { events.push_back(e); });
  auto run = run_session(local_seed(), reporter, Presentation::OffScreen, exhausting_config());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "allocation of 4611686018427387904 bytes failed");
  // The run stopped in the RAM task: it started and never finished.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, ProgressEvent::Kind::Started);
  EXPECT_EQ(events.back().task, TaskId::Ram);
}

TEST(RunSession, NothingThrownInsideARunLeavesIt) {
  struct Case {
    std::function<void()> raise;
    std::string message;
  };
  const Case cases[] = {
      // The bare reason: each front end words it (run_stopped_text) once.
      {[] { throw std::runtime_error("channel closed"); }, "channel closed"},
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread"); },
       "thread: Resource temporarily unavailable"},
      {[] { throw 42; }, "an unknown error"},
  };
  for (const Case& c : cases) {
    // The sink belongs to the front end; whatever it throws must not end the process either.
    ProgressReporter reporter([&](const ProgressEvent& e) {
      if (e.task == TaskId::CpuAll) c.raise();
    });
    auto run = run_session(local_seed(), reporter, Presentation::OffScreen, testing::small_suite_config());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, c.message);
  }
}

TEST(SessionFacts, NameTheDeviceTheRunWillUse) {
  const SessionFacts s = collect_session_facts();
  EXPECT_FALSE(s.facts.gpu_name.empty());
  // Mesa's software renderer is the one CPU-type device these tests meet.
  EXPECT_EQ(s.gpu_runs_on_processor, s.facts.gpu_name.starts_with("llvmpipe"));
}

// The window's facts in two steps: at first the note says the capture is
// still running; finished, they are what one step collects.
TEST(SessionFacts, StagedFactsNameTheMissingCaptureUntilFinished) {
  const testing::FixtureRoot root({
      {"proc/cpuinfo", "processor\t: 0\nmodel name\t: ACME Ryzen 9 7950X 16-Core Processor\n"},
      {"proc/meminfo", "MemTotal:       32599160 kB\n"},
      {"sys/firmware/dmi/tables/DMI",
       std::string(reinterpret_cast<const char*>(testing::desktop_table().data()), testing::desktop_table().size())},
  });
  const StagedSessionFacts staged = collect_session_facts_staged(root.path());
  EXPECT_EQ(staged.now.facts.context_note,
            "sysfs hardware capture unavailable (still running when the run started); using SMBIOS and procfs only");
  EXPECT_EQ(staged.now.facts.board, "ACME X570 PRO");
  EXPECT_EQ(staged.now.facts.chip, "ACME Ryzen 9 7950X 16-Core Processor");
  ASSERT_TRUE(staged.finish);
  const MachineFacts finished = staged.finish();
  const SessionFacts whole = collect_session_facts(root.path());
  EXPECT_EQ(finished.context_note, "sysfs hardware capture unavailable; using SMBIOS and procfs only");
  EXPECT_EQ(finished.context_note, whole.facts.context_note);
  EXPECT_EQ(finished.board, whole.facts.board);
  EXPECT_EQ(finished.gpu_name, whole.facts.gpu_name);
  EXPECT_EQ(staged.now.gpu_runs_on_processor, whole.gpu_runs_on_processor);
}

}  // namespace
}  // namespace hv
