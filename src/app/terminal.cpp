#include "app/terminal.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/run_document.h"
#include "app/text_report.h"
#include "bench/gpu/compute_context.h"
#include "core/aligned_buffer.h"
#include "facts/collect.h"
#include "suite/run_suite.h"
#include "upload/protocol.h"
#include "upload/upload_key.h"
#include "upload/upload_payload.h"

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

// A server seed when uploading with a key; otherwise, or when the server
// cannot give one, a local seed.
RunSeed obtain_seed(const CommandLine& cl, const UploadSettings& upload, std::FILE* err) {
  if (!cl.upload || !upload_key_present(upload.key)) return local_seed();
  auto server = request_seed(upload);
  if (server) return *server;
  // Shown whatever json and quiet say: the upload will not count as test set 4.
  write(err, fmt::format("seed request failed: {}\n", terminal_safe(server.error())));
  write(err, "the run will continue, but test set 4 uploads need a server-issued seed\n");
  return local_seed();
}

}  // namespace

ProgressSink terminal_progress_sink(std::FILE* err, bool silent) {
  if (silent) return [](const ProgressEvent&) {};
  return [err](const ProgressEvent& e) { write(err, progress_line(e)); };
}

int run_terminal(const CommandLine& cl, const SuiteConfig& config, TerminalStreams io, const UploadSettings& upload) {
  const bool silent = cl.json || cl.quiet;
  const std::string gpu_name = gpu_display_name();
  const MachineFacts facts = collect_machine_facts(gpu_name, config.root);
  if (!silent) {
    write(io.err, fmt::format("{} / {} {} / {} GB / {}\n", facts.chip, facts.os, facts.os_version, facts.ram_gb,
                              facts.gpu_name));
    write(io.err, "measuring, this takes about 5 minutes...\n");
  }

  const RunSeed seed = obtain_seed(cl, upload, io.err);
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
  const UploadPayload payload = build_upload_payload(facts, report);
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
