#pragma once
// What the terminal and the window share around a run: the facts collected
// before it, the choice of seed, and the run itself, which hands back either
// its report or why it stopped. The front ends only show what comes back.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/run_report.h"
#include "facts/machine_facts.h"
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
};

// Blocks for the hardware capture and a short load sample.
SessionFacts collect_session_facts(const std::filesystem::path& root = "/");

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

// server_wanted: the terminal passes its --upload flag, the window passes
// true. A server seed is requested only when the upload key in `upload` is
// present; otherwise, or when the request fails, the seed is made locally.
SeedChoice choose_seed(bool server_wanted, const UploadSettings& upload);

// Why a run ended without a report: an exhausted heap ("allocation of {}
// bytes failed"), or any other exception's text.
struct RunStopped {
  std::string message;
};

// The whole suite on the calling thread. Nothing thrown inside a run leaves
// it (on a window's run thread it would end the process): every exception,
// including one from the reporter's sink, becomes RunStopped.
std::expected<RunReport, RunStopped> run_session(const RunSeed& seed, ProgressReporter& reporter, bool present,
                                                 const SuiteConfig& config = SuiteConfig{});

}  // namespace hv
