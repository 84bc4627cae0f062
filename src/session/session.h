#pragma once
// What the terminal and the window share around a run: the facts collected
// before it, the choice of seed, and the run itself, which hands back either
// its report or why it stopped. The front ends only show what comes back.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress.h"
#include "core/run_report.h"
#include "core/sections.h"
#include "facts/machine_facts.h"
#include "suite/run_suite.h"
#include "suite/suite_config.h"
#include "upload/protocol.h"

namespace hv {

// Facts collected once, before a run or before the window's first frame.
struct SessionFacts {
  // gpu_name is the Vulkan device the run will use ("Unknown GPU" without one).
  MachineFacts facts;
  // That device is a CPU-type Vulkan device (a software renderer): the GPU
  // and FPS tests run on the processor.
  bool gpu_runs_on_processor = false;
  // No Vulkan driver answered the probe: the loader's failure, for the one
  // sentence that names the cause (no_vulkan_driver_text); empty otherwise.
  std::string no_driver_detail;
};

// "no Vulkan driver was found (the Vulkan loader lists no device)"; empty
// when a driver answered.
std::string no_vulkan_driver_text(const SessionFacts& session);

// Blocks for the hardware capture and a short load sample.
SessionFacts collect_session_facts(const std::filesystem::path& root = "/");

// The facts in two steps, for a window that shows before the hardware
// capture (PowerShell on Windows, up to its time limit) has ended: `now`
// holds what the system calls and the firmware table give, the capture
// marked as still running (the context note says so, as it says of a
// capture that failed); `finish` runs the capture and merges it in, on any
// thread, copying all it uses.
struct StagedSessionFacts {
  SessionFacts now;
  std::function<MachineFacts()> finish;
};
StagedSessionFacts collect_session_facts_staged(const std::filesystem::path& root = "/");

// Why the capture's facts are missing from a run started before it ended.
inline constexpr std::string_view kCaptureStillRunning = "still running when the run started";

// The system temporary folder, as the disk note compares it with the scratch
// folder ("/tmp" when it cannot be determined).
std::string system_temp_dir();

struct SeedChoice {
  RunSeed seed;
  // When a server seed was wanted with a key present and the request failed:
  // "seed request failed: {}" and "the run will continue, but test set 4
  // uploads need a server-issued seed", without newlines; empty otherwise.
  std::vector<std::string> notice_lines;
};

// Where the run's seed comes from. The terminal asks for the server's with
// --upload; the window always does.
enum class SeedSource { Local, ServerWhenKeyed };

// A server seed is requested only for ServerWhenKeyed and when the upload key
// in `upload` is present; otherwise, or when the request fails, the seed is
// made locally.
SeedChoice choose_seed(SeedSource source, const UploadSettings& upload);

// Why a run ended without a report, bare, for each front end to word with
// `run_stopped_text`: an exhausted heap ("allocation of {} bytes failed"),
// "out of memory", another exception's text, or "an unknown error".
struct RunStopped {
  std::string message;
};

// The one wording of a run that ended without a report: "the run stopped:
// {reason}". The window shows it as a sentence, the terminal as a line.
std::string run_stopped_text(const RunStopped& stopped);

// The whole suite on the calling thread. Nothing thrown inside a run leaves
// it (on a window's run thread it would end the process): every exception,
// including one from the reporter's sink, becomes RunStopped. A stop asked
// for through the reporter is not one of them: the run returns its report,
// marked stopped.
std::expected<RunReport, RunStopped> run_session(const RunSeed& seed, ProgressReporter& reporter,
                                                 Presentation presentation, const SuiteConfig& config = SuiteConfig{},
                                                 SectionSet sections = SectionSet::all());

// The facts as of the run: "busy at start" is pre-flight's reading, taken
// when the run started, not the one taken when the facts were collected
// (a window may have been open for an hour before its run).
MachineFacts facts_at_run_start(MachineFacts facts, const RunReport& report);

// Uploads need the whole suite, run to its end.
bool upload_allowed(const RunReport& report);

// How long the chosen sections typically take, in minutes, on a machine
// with a GPU or with a software Vulkan device (the GPU, FPS and LLM sections
// then run on the processor, and take less the more `processors` share them;
// never less than on a GPU).
struct DurationRange {
  int low_minutes = 0;
  int high_minutes = 0;
  friend bool operator==(const DurationRange&, const DurationRange&) = default;
};
DurationRange expected_duration(SectionSet sections, bool gpu_runs_on_processor, uint64_t processors);

// "about 5 minutes", "about 1 minute", "46 to 70 minutes", "under a minute".
std::string duration_text(DurationRange range);

}  // namespace hv
