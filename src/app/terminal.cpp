#include "app/terminal.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/run_document.h"
#include "app/text_report.h"
#include "bench/gpu/compute_context.h"
#include "core/aligned_buffer.h"
#include "facts/collect.h"
#include "suite/run_suite.h"

namespace hv {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string system_temp_dir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

// No upload key is built in yet, so every upload fails with the key text.
constexpr const char* kNoUploadKey =
    "This build has no upload key, so it cannot send results. Build with HV_UPLOAD_SECRET set.";

}  // namespace

ProgressSink terminal_progress_sink(std::FILE* err, bool silent) {
  if (silent) return [](const ProgressEvent&) {};
  return [err](const ProgressEvent& e) { write(err, progress_line(e)); };
}

int run_terminal(const CommandLine& cl, const SuiteConfig& config, TerminalStreams io) {
  const bool silent = cl.json || cl.quiet;
  const std::string gpu_name = gpu_display_name();
  const MachineFacts facts = collect_machine_facts(gpu_name, config.root);
  if (!silent) {
    write(io.err, fmt::format("{} / {} {} / {} GB / {}\n", facts.chip, facts.os, facts.os_version, facts.ram_gb,
                              facts.gpu_name));
    write(io.err, "measuring, this takes about 5 minutes...\n");
  }

  const RunSeed seed = local_seed();
  ProgressReporter reporter(terminal_progress_sink(io.err, silent));
  RunReport report;
  try {
    report = run_suite(seed, reporter, cl.present, config);
  } catch (const AllocationFailure& e) {
    // An exhausted heap stops the run; there is no report to print.
    write(io.err, fmt::format("{}\n", e.what()));
    return 1;
  }

  if (cl.json) {
    write(io.out, run_document_text(facts, report) + "\n");
  } else {
    write(io.out, text_report(facts, report, system_temp_dir()));
  }
  if (!cl.upload) return 0;

  if (!cl.json) write(io.out, "\n");
  reporter.start(TaskId::Upload);
  const std::string error = kNoUploadKey;
  reporter.finish(TaskId::Upload, "failed: " + error);
  write(io.err, fmt::format("upload failed: {}\n", error));
  return 2;
}

}  // namespace hv
