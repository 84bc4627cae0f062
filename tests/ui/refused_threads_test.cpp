// The window's run and upload threads refused: the window stays usable.
#include <gtest/gtest.h>

#include "app/report_fixture.h"
#include "support/frames.h"
#include "support/refused_threads.h"
#include "ui/bench_app.h"
#include "ui/texts.h"

namespace hv {
namespace {

// The run callback holds a reference to the caller's counter, so the counter must outlive the app;
// both tests declare it first. The key is set because the second test needs a finished run to go
// on to an upload.
BenchApp::Setup keyed_setup(int& runs) {
  BenchApp::Setup setup;
  setup.facts = testing::sample_facts();
  setup.key_present = true;
  setup.services.run = [&runs](ProgressReporter&) -> std::expected<RunReport, RunStopped> {
    ++runs;
    return testing::full_report();
  };
  setup.services.upload = [](const UploadPayload&) -> std::expected<Receipt, std::string> { return Receipt{"r1"}; };
  return setup;
}

TEST(RefusedThreads, RunThatCannotStartLeavesTheWindowUsable) {
  int runs = 0;
  BenchApp app(keyed_setup(runs));
  // The refusal covers only the start call. Left on, it would also refuse the second start further
  // down, which has to succeed.
  testing::refuse_threads = true;
  app.start_run();
  testing::refuse_threads = false;
  const AppState& s = app.state();
  EXPECT_FALSE(s.running);
  // Zero shows that the callback was not run on the calling thread as a fallback.
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(s.run_stopped);
  EXPECT_EQ(run_stopped_line(*s.run_stopped).text,
            "The run stopped: could not start the run thread: Resource temporarily unavailable");
  EXPECT_TRUE(start_button(s.running, s.upload).enabled);

  // The next start works.
  app.start_run();
  ASSERT_TRUE(testing::frames_until(app, [](const AppState& state) { return state.report.has_value(); }));
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(testing::workers_ended(app));
}

TEST(RefusedThreads, UploadThatCannotStartCountsAsFailed) {
  int runs = 0;
  BenchApp app(keyed_setup(runs));
  app.start_run();
  ASSERT_TRUE(testing::workers_ended(app));
  testing::refuse_threads = true;
  app.begin_frame();  // the finished run arrives and its upload cannot start
  testing::refuse_threads = false;
  const AppState& s = app.state();
  ASSERT_TRUE(s.report);
  EXPECT_EQ(s.upload, UploadState::failed("could not start the upload: Resource temporarily unavailable"));
  EXPECT_EQ(s.task_log.rows().front().task, TaskId::Upload);
  EXPECT_EQ(s.task_log.rows().front().detail,
            "failed: could not start the upload: Resource temporarily unavailable");
  EXPECT_FALSE(app.active());
}

}  // namespace
}  // namespace hv
