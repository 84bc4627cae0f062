#include "app/terminal.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "app/run_document.h"
#include "app/text_report.h"
#include "upload/upload_payload.h"

namespace hv {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Texts from the results server reach the terminal; control characters in
// them (escape sequences included) are shown as U+FFFD instead of being
// obeyed by the terminal.
std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      out += "\xEF\xBF\xBD";
      if (c1) ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string start_lines(const SessionFacts& session) {
  const MachineFacts& f = session.facts;
  std::string text = fmt::format("{} / {} {} / {} GB / {}\n", f.chip, f.os, f.os_version, f.ram_gb, f.gpu_name);
  if (!session.gpu_runs_on_processor) return text + "measuring, this takes about 5 minutes...\n";
  // Measured here: a standard run on a 2-core machine with Mesa's software
  // renderer took 36 to 46 minutes, almost all of it in the FPS scenes and
  // the FP16 GEMM.
  return text + fmt::format(
                    "measuring, this takes far longer than 5 minutes: {} is a software Vulkan device, so the GPU "
                    "and FPS tests run on the processor (a standard run took 36 to 46 minutes on 2 cores)...\n",
                    f.gpu_name);
}

ProgressSink terminal_progress_sink(std::FILE* err, bool silent) {
  if (silent) return [](const ProgressEvent&) {};
  return [err](const ProgressEvent& e) { write(err, progress_line(e)); };
}

int run_terminal(const CommandLine& cl, const SuiteConfig& config, TerminalStreams io, const UploadSettings& upload) {
  const bool silent = cl.json || cl.quiet;
  const SessionFacts session = collect_session_facts(config.root);
  const MachineFacts& facts = session.facts;
  if (!silent) write(io.err, start_lines(session));

  const SeedChoice seed = choose_seed(cl.upload, upload);
  // Shown whatever json and quiet say: the upload will not count as test set 4.
  for (const std::string& line : seed.notice_lines) write(io.err, terminal_safe(line) + "\n");

  ProgressReporter reporter(terminal_progress_sink(io.err, silent));
  const std::expected<RunReport, RunStopped> report = run_session(seed.seed, reporter, cl.present, config);
  if (!report) {
    write(io.err, report.error().message + "\n");
    return 1;
  }

  if (cl.json) {
    write(io.out, run_document_text(facts, *report) + "\n");
  } else {
    write(io.out, text_report(facts, *report, system_temp_dir()));
  }
  if (!cl.upload) return 0;

  if (!cl.json) write(io.out, "\n");
  const UploadPayload payload = build_upload_payload(facts, *report);
  reporter.start(TaskId::Upload);
  auto receipt = upload_run(payload, upload);
  if (!receipt) {
    const std::string error = terminal_safe(receipt.error());
    reporter.finish(TaskId::Upload, "failed: " + error);
    write(io.err, fmt::format("upload failed: {}\n", error));
    return 2;
  }
  const std::string id = terminal_safe(receipt->id);
  reporter.finish(TaskId::Upload, id);
  const std::string at = receipt->receivedAt ? " at " + terminal_safe(*receipt->receivedAt) : "";
  const std::string page = receipt->url ? terminal_safe(*receipt->url) : fmt::format("/runs/{}", id);
  write(io.out, fmt::format("uploaded as {}{}\n", id, at));
  write(io.out, fmt::format("run page    {}\n", page));
  return 0;
}

}  // namespace hv
