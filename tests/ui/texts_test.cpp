#include "ui/texts.h"

#include <gtest/gtest.h>

#include "app/report_fixture.h"
#include "core/product.h"

namespace hv {
namespace {

using testing::sample_facts;

TEST(WindowTexts, SubtitleJoinsChipSystemAndGpu) {
  EXPECT_EQ(window_subtitle(sample_facts()),
            "AMD Ryzen 9 7950X 16-Core Processor   \u00b7   Linux Debian GNU/Linux 12   \u00b7   AMD Radeon RX 7900 XTX");
}

TEST(WindowTexts, MachineFactsRowsLeaveOutWhatIsUnknown) {
  EXPECT_EQ(machine_facts_rows(sample_facts()),
            (std::vector<LabelValue>{
                {"Memory", "64 GB DDR5-6000 (2 sticks, dual channel), rated 4800 (+25% profile)"},
                {"Clocks", "4500 MHz at boot, 5850 MHz max"},
                {"Board", "ASUSTeK ROG STRIX X670E-E, BIOS 1602 (01/31/2024)"},
                {"SSD", "Samsung SSD 990 PRO 2TB"},
                {"System", "performance, on mains, 2% busy at start"},
            }));

  MachineFacts bare;
  bare.ram_gb = 8;
  const std::vector<LabelValue> rows = machine_facts_rows(bare);
  // Guards the front() call below, which is undefined on an empty vector.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().label, "Memory");
  // An unknown fact has to drop its whole row, not show a label with an empty value.
  for (const LabelValue& row : rows) {
    EXPECT_NE(row.label, "Clocks");
    EXPECT_NE(row.label, "Board");
    EXPECT_NE(row.label, "SSD");
  }
}

TEST(WindowTexts, StartButtonIsInertDuringARunOrAnUpload) {
  struct Case {
    bool running;
    UploadState upload;
    // Tells the two faces of a run apart: before the press the button offers Stop, after it the
    // button is disabled, so Stop cannot be pressed twice.
    bool stop_asked;
    ButtonFace expected;
  };
  // With no run going, only an upload in progress disables the button. A finished or failed upload
  // leaves it enabled, so a failure does not block another run.
  for (const Case& c : {Case{false, UploadState::disabled(), false, {"Run benchmark", true}},
                        Case{false, UploadState::ready(), false, {"Run benchmark", true}},
                        // During a run the button stops it, once.
                        Case{true, UploadState::ready(), false, {"Stop", true}},
                        Case{true, UploadState::ready(), true, {"Stopping...", false}},
                        Case{false, UploadState::uploading(), false, {"Run benchmark", false}},
                        Case{false, UploadState::uploaded("r1"), false, {"Run benchmark", true}},
                        Case{false, UploadState::failed("x"), false, {"Run benchmark", true}}}) {
    EXPECT_EQ(start_button(c.running, c.upload, c.stop_asked), c.expected) << c.running << " " << int(c.upload.kind);
  }
}

// Closes tasks 0 to done - 1 as "ok" without starting them and may leave the next one open. With
// done = 5 and one_running, tasks 0 to 4 are complete and task 5 is open. With done = 24 the open
// row is index 24, the upload that follows the run's own tasks.
TaskLog log_with_done(size_t done, bool one_running) {
  TaskLog log;
  for (size_t i = 0; i < done; ++i) log.on_finished(task_from_index(i), "ok");
  if (one_running) log.on_started(task_from_index(done));
  return log;
}

// After a run the log is one line, counted as the header counts it.
TEST(WindowTexts, AFinishedLogFoldsToOneLine) {
  TaskLog log = log_with_done(22, false);
  log.on_finished(TaskId::Upload, "skipped");
  EXPECT_EQ(folded_log_text(log, 24, 683.4), "22 of 24 tasks \u00b7 11 min 23 s");
  EXPECT_EQ(folded_log_text(TaskLog{}, 24, 0), "0 of 24 tasks \u00b7 0 s");
}

TEST(WindowTexts, ProgressCounterCountsDoneRowsAgainstThePlan) {
  struct Case {
    size_t done;
    bool one_running;
    size_t plan;
    bool running;
    ProgressHeader expected;
  };
  // While the run goes on the word is "running" whatever the count. Once it has ended, the count
  // is held against the plan: 24 of 24 is finished, 7 of 24 stopped early. The same 24 completed
  // tasks fall short when the plan has 25.
  const std::vector<Case> cases = {
      {0, true, 24, true, {"0 of 24 tasks complete", "running", Role::Accent}},
      {5, true, 24, true, {"5 of 24 tasks complete", "running", Role::Accent}},
      {24, false, 24, false, {"24 of 24 tasks complete", "finished", Role::Good}},
      // With a key the plan holds the upload: the run alone is not the end.
      {24, true, 25, false, {"24 of 25 tasks complete", "stopped early", Role::Warning}},
      {25, false, 25, false, {"25 of 25 tasks complete", "finished", Role::Good}},
      {7, true, 24, false, {"7 of 24 tasks complete", "stopped early", Role::Warning}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_header(log_with_done(c.done, c.one_running), c.plan, c.running), c.expected) << c.expected.counter;
  }
}

TEST(WindowTexts, ProgressHeaderOfAStoppedRunAndTheRunsTime) {
  TaskLog stopped = log_with_done(5, false);
  // Every task of the run is now closed in the log, yet the counter has to stay at 5, so it cannot
  // simply count closed rows. These rows also change the word: "stopped" here, against "stopped
  // early" above, where rows are open or missing and none carries that detail.
  for (size_t i = 5; i < kRunTaskCount; ++i) stopped.on_finished(task_from_index(i), "stopped");
  // Rows closed "stopped" are not complete tasks; the run reads as stopped.
  EXPECT_EQ(progress_header(stopped, 24, false), (ProgressHeader{"5 of 24 tasks complete", "stopped", Role::Warning}));
  // 754.9 seconds is 12 minutes and 34.9 seconds; the fraction is cut off, not rounded up.
  EXPECT_EQ(progress_header(log_with_done(5, true), 24, true, 754.9),
            (ProgressHeader{"5 of 24 tasks complete", "running", Role::Accent, "12 min 34 s"}));
  // Once the run has ended its time is in the results, not the header.
  EXPECT_EQ(progress_header(log_with_done(24, false), 24, false, 754.9).elapsed, "");
}

TEST(WindowTexts, TaskLinesShowStateDetailAndElapsedTime) {
  // A fixed start time, so that the lines do not depend on the speed of the machine.
  const auto t0 = TaskLog::Clock::time_point{};
  TaskLog log;
  log.on_started(TaskId::CpuSingle, t0);
  log.on_finished(TaskId::CpuSingle, "51.2 Mwork/s", t0 + std::chrono::milliseconds(2360));
  log.on_started(TaskId::GpuFp16, t0);
  // The call carries no separate verdict, so the mark has to come from the detail: this text gives
  // the warning mark, "stopped" the muted one and a measured figure "ok".
  log.on_finished(TaskId::GpuFp16, "no FP16 support on this device", t0 + std::chrono::milliseconds(40));
  log.on_finished(TaskId::FpsRtShadows, "did not run");  // never started: no elapsed time
  log.on_finished(TaskId::DiskRandom, "stopped");
  log.on_started(TaskId::Ram, t0);
  // The newest row comes first, so the order is the reverse of the calls above. A running row
  // shows whole seconds, cut off: 3900 ms reads "3 s". A closed row shows one decimal, rounded:
  // 2360 ms reads "2.4 s" and 40 ms reads "0.0 s".
  EXPECT_EQ(task_log_lines(log, t0 + std::chrono::milliseconds(3900)),
            (std::vector<TaskLine>{
                                     // Running: its time so far, counted up by every frame.
                                     {"[ .. ]", Role::Accent, "RAM read, write, copy", "working", "3 s"},
                                     {"[ -- ]", Role::Muted, "Disk random 4K", "stopped", ""},
                                     {"[ !! ]", Role::Warning, "FPS RT Shadows", "did not run", ""},
                                     {"[ !! ]", Role::Warning, "GPU FP16", "no FP16 support on this device", "0.0 s"},
                                     {"[ ok ]", Role::Good, "CPU single core", "51.2 Mwork/s", "2.4 s"},
                                 }));
  // The latest step stands beside "working".
  log.apply(ProgressEvent::started(TaskId::FpsLighting), t0);
  // A step changes the detail but does not restart the clock. The step comes at 61 s and the lines
  // are read at 75 s, so the row shows 1 min 15 s, counted from its start, and not 14 s.
  log.apply(ProgressEvent::step(TaskId::FpsLighting, "1080p scene 3 of 18", 3, 18), t0 + std::chrono::seconds(61));
  EXPECT_EQ(task_log_lines(log, t0 + std::chrono::seconds(75)).front(),
            (TaskLine{"[ .. ]", Role::Accent, "FPS Lighting", "working \u00b7 1080p scene 3 of 18", "1 min 15 s"}));
}

TEST(WindowTexts, StopLinesAndIntroduction) {
  // The session hands over the bare reason; the window words it once.
  EXPECT_EQ(run_stopped_line("channel closed"), (StatusLine{"The run stopped: channel closed", Role::Error}));
  EXPECT_EQ(user_stopped_line().role, Role::Warning);
  MachineFacts facts;
  facts.gpu_name = "llvmpipe (LLVM 15.0.6, 256 bits)";
  facts.total_cores = 2;
  EXPECT_EQ(introduction_text(facts, false), "CPU, memory, disk, Vulkan compute and rendered FPS, in a few minutes.");
  EXPECT_EQ(introduction_text(facts, true),
            "CPU, memory, disk, Vulkan compute and rendered FPS. llvmpipe (LLVM 15.0.6, 256 bits) is a software Vulkan "
            "device, so the GPU and FPS tests run on the processor and take far longer: about 46 to 70 minutes in all.");
  facts.total_cores = 15;
  EXPECT_TRUE(introduction_text(facts, true).ends_with("take far longer: about 10 to 15 minutes in all."));
  facts.gpu_name = "Unknown GPU";
  EXPECT_EQ(introduction_text(facts, false, "no Vulkan driver was found (the Vulkan loader lists no device)"),
            "CPU, memory and disk, in a few minutes. There will be no GPU, FPS or modeled LLM figures: no Vulkan "
            "driver was found (the Vulkan loader lists no device).");
}

TEST(WindowTexts, UploadStatusLineForEveryState) {
  // Taken from the product settings, so the expected addresses follow the configured host.
  const std::string host(results_host());
  const std::optional<std::string> page = "https://" + host + "/runs/r0";
  const std::optional<std::string> none;
  const std::optional<std::string> refused = "the desktop refused to open the page (shell code 4)";
  struct Case {
    UploadState state;
    std::optional<std::string> page, error;
    // Empty means that no status line is shown at all.
    std::optional<StatusLine> expected;
  };
  // A page that would not open matters only after a successful upload, where it turns the line
  // from good to warning; in the ready state it is ignored. After a failure the text depends on
  // whether an earlier run page is known. The reason "HTTP 500." brings its own full stop and must
  // not get a second one.
  const std::vector<Case> cases = {
      {UploadState::disabled(), none, none, std::nullopt},
      {UploadState::ready(), page, refused, std::nullopt},
      {UploadState::uploading(), none, none, StatusLine{"Uploading the result to " + host + "...", Role::Muted}},
      {UploadState::uploaded("r1"), page, none,
       StatusLine{"Uploaded as r1. View results reopens its run page.", Role::Good}},
      {UploadState::uploaded("r1"), page, refused,
       StatusLine{"Uploaded as r1, but the run page could not be opened (the desktop refused to open the page (shell "
                  "code 4)). Use View results.",
                  Role::Warning}},
      {UploadState::failed("HTTP 500."), page, none,
       StatusLine{"Upload failed: HTTP 500. View results still opens your last uploaded run.", Role::Error}},
      {UploadState::failed("HTTP 500."), none, none,
       StatusLine{"Upload failed: HTTP 500. Nothing was uploaded.", Role::Error}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upload_status_line(c.state, c.page, c.error), c.expected) << int(c.state.kind);
  }
}

TEST(WindowTexts, DisclosureWithoutAKeySaysNothingLeaves) {
  // The facts are complete, so the empty list below is due to the absent key and not to missing
  // data.
  const Disclosure d = upload_disclosure(false, sample_facts());
  EXPECT_EQ(d.heading, "WHAT GETS UPLOADED");
  EXPECT_EQ(d.statement, "Uploads are disabled in this build: nothing leaves this machine.");
  EXPECT_EQ(d.statement_role, Role::Muted);
  EXPECT_TRUE(d.lines.empty());
  EXPECT_EQ(d.footer, "");
}

TEST(WindowTexts, DisclosureWithAKeyListsWhatThisMachineSends) {
  const std::string host(results_host());
  const Disclosure d = upload_disclosure(true, sample_facts());
  EXPECT_EQ(d.statement, "Starting a run uploads the result to " + host +
                             " automatically. Starting the run is your informed opt-in.");
  EXPECT_EQ(d.statement_role, Role::Text);
  ASSERT_EQ(d.lines.size(), 9u);
  const std::vector<LabelValue> facts_lines(d.lines.begin(), d.lines.begin() + 6);
  // Narrower than the rows the window shows for the same facts: the board comes without its BIOS
  // version, and the memory without its sticks and rated speed.
  EXPECT_EQ(facts_lines, (std::vector<LabelValue>{
                             {"Machine:", "AMD Ryzen 9 7950X 16-Core Processor, 32 threads"},
                             {"GPU:", "AMD Radeon RX 7900 XTX"},
                             {"Board:", "ASUSTeK ROG STRIX X670E-E"},
                             {"SSD:", "Samsung SSD 990 PRO 2TB"},
                             {"RAM:", "DDR5-6000"},
                             {"System:", "Linux Debian GNU/Linux 12, 64 GB RAM, 2000 GB disk"},
                         }));
  // The figures in this text have to agree with each other: six scenes at three resolutions with
  // two values each make 36, and doubling from 8 KiB to 256 MiB passes through 16 sizes.
  EXPECT_EQ(d.lines[6],
            (LabelValue{"Scores:",
                        "the twelve burst scores, sustained CPU and FPS, kernel medians and spread, memory latency and "
                        "cache tiers, the CPU integer/compression/AES/SHA pack, INT8 and FP16 inference proxies, FPS "
                        "p99 frame time, random and sustained disk results, GPU transfer and texture fill, the test "
                        "set 4 cache latency sweep (16 pointer-chase sizes from 8 KiB to 256 MiB), the test set 5 "
                        "modeled LLM prefill/decode section and its measured ingredients, and 36 rendered FPS figures "
                        "(six scenes at 1080p, 1440p and 4K, each with average and 1% low)"}));
  EXPECT_EQ(d.lines[7], (LabelValue{"Also sent:",
                                    "the run context and pre-flight flags, the seed id the server issued, per-kernel "
                                    "SHA-256 output hashes, and the time the result is sent"}));
  // Written as a literal, so a new app version or test set has to be entered here as well.
  EXPECT_EQ(d.lines[8], (LabelValue{"App version:", "2.0, test set 4"}));
  EXPECT_EQ(d.footer, "A public, unlisted " + host +
                          " run page carries the run and its hardware list; a one-way machine hash links repeat runs "
                          "and is never shown there. Not sent: serial number, hostname, user name, file names, raw IP.");
}

TEST(WindowTexts, DisclosureNamesWhatTheMachineDidNotReport) {
  MachineFacts f = sample_facts();
  f.board_model.clear();
  f.ssd_model.clear();
  f.gpu_name.clear();
  const Disclosure d = upload_disclosure(true, f);
  // The rows stay at their places with a text instead of a value, unlike machine_facts_rows, which
  // drops them. A missing GPU has its own wording; board and SSD share one.
  EXPECT_EQ(d.lines[1].value, "no Vulkan device");
  EXPECT_EQ(d.lines[2].value, "not reported");
  EXPECT_EQ(d.lines[3].value, "not reported");
}

TEST(WindowTexts, RunPageAndRefusal) {
  // Hyphen, underscore and dot have to reach the address unescaped.
  EXPECT_EQ(run_page_address("r-42_a.b"), "https://" + std::string(results_host()) + "/runs/r-42_a.b");
  EXPECT_EQ(page_refusal_text(2), "the desktop refused to open the page (shell code 2)");
}

}  // namespace
}  // namespace hv
