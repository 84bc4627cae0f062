#include "app/terminal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/interrupt.h"
#include "app/terminal_progress.h"
#include "session/run_document.h"
#include "app/text_report.h"
#include "compare/run_archive.h"
#include "compare/run_figures.h"
#include "session/rounds.h"
#include "core/product.h"
#include "core/utf8.h"
#include "upload/upload_key.h"
#include "upload/upload_payload.h"

namespace hv {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// A path as one word for the user to paste: bare when it holds only
// characters no shell treats specially, else in double quotes, which both a
// POSIX shell and the Windows console read as one word for any path without
// quotes, dollars or backquotes in it.
std::string shell_word(const std::string& path) {
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/\\._-:+").find(c) != std::string_view::npos;
  });
  return plain ? path : "\"" + path + "\"";
}

// The line after the report of a sitting of rounds, with the widest spread
// as the comparison reads it from the document; empty for one run (also a
// sitting stopped in its first round).
std::string sitting_line(const RunReport& report, unsigned asked, const std::string& document) {
  if (report.rounds.empty()) return {};
  std::optional<RoundSpread> widest;
  if (auto figures = read_run_figures(document)) {
    if (const Figure* f = widest_round_spread(figures->figures)) widest = RoundSpread{f->label, *f->round_spread_percent};
  }
  return rounds_line(report.rounds.size(), asked, widest);
}

}  // namespace

std::string start_lines(const SessionFacts& session, SectionSet sections) {
  const MachineFacts& f = session.facts;
  // Without a driver the GPU field names the cause, where "Unknown GPU" would
  // leave the reader guessing.
  const std::string no_driver = no_vulkan_driver_text(session);
  std::string text = fmt::format("{} / {} {} / {} GB / {}\n", f.chip, f.os, f.os_version, f.ram_gb,
                                 no_driver.empty() ? f.gpu_name : no_driver);
  // Without a driver the GPU, FPS and LLM steps end at once.
  SectionSet timed = sections;
  if (!no_driver.empty()) {
    for (Section s : {Section::Gpu, Section::Fps, Section::Llm}) timed.remove(s);
  }
  const std::string duration =
      duration_text(expected_duration(timed, session.gpu_runs_on_processor, f.total_cores));
  const bool on_processor = session.gpu_runs_on_processor &&
                            (sections.contains(Section::Gpu) || sections.contains(Section::Fps) ||
                             sections.contains(Section::Llm));
  if (!sections.is_all()) {
    text += fmt::format("measuring {} only, this takes {}", sections.names(), duration);
    if (on_processor) {
      text += fmt::format(": {} is a software Vulkan device, so the GPU and FPS tests run on the processor",
                          f.gpu_name);
    }
    return text + "...\n";
  }
  if (!on_processor) return text + "measuring, this takes about 5 minutes...\n";
  return text + fmt::format(
                    "measuring, this takes far longer than 5 minutes: {} is a software Vulkan device, so the GPU "
                    "and FPS tests run on the processor (a standard run takes {} on {} cores)...\n",
                    f.gpu_name, duration, f.total_cores);
}

std::string kept_run_line(const std::filesystem::path& kept) {
  const std::string file = utf8_from_path(kept);
  return fmt::format("kept as {}; show it again with: zembrik-holvane --show {}", file, shell_word(file));
}

int run_terminal(const CommandLine& cl, const SuiteConfig& config, TerminalStreams io, const UploadSettings& upload,
                 const std::optional<std::filesystem::path>& runs_dir) {
  if (cl.mode == Mode::Refused) {
    write(io.err, cl.error + "\n");
    return 2;
  }
  const bool silent = cl.json || cl.quiet;
  // Said before the run rather than after it: the whole suite would
  // otherwise run first. Shown whatever json and quiet say, like the upload's
  // own failure line.
  if (cl.upload && !upload_key_present(upload.key)) write(io.err, std::string(kNoUploadKeyLine) + "\n");
  const SessionFacts session = collect_session_facts(config.root);
  if (!silent) write(io.err, start_lines(session, cl.sections));

  const SeedChoice seed = choose_seed(cl.upload ? SeedSource::ServerWhenKeyed : SeedSource::Local, upload);
  // Shown whatever json and quiet say: the upload will not count as test set 4.
  for (const std::string& line : seed.notice_lines) write(io.err, line + "\n");

  using Form = TerminalProgress::Form;
  std::expected<RunReport, RunStopped> report = std::unexpected(RunStopped{});
  {
    TerminalProgress progress(io.err, silent ? Form::Silent : io.err_is_terminal ? Form::Live : Form::Lines);
    const Presentation presentation = cl.present ? Presentation::OnScreen : Presentation::OffScreen;
    if (cl.rounds > 1) {
      auto on_round = [&](unsigned k) {
        if (!silent) write(io.err, fmt::format("round {} of {}\n", k, cl.rounds));
      };
      report = run_rounds(seed.seed, progress.sink(), io.stop, presentation, config, cl.sections, cl.rounds, on_round);
    } else {
      ProgressReporter reporter(progress.sink(), io.stop);
      report = run_session(seed.seed, reporter, presentation, config, cl.sections);
    }
  }
  if (!report) {
    write(io.err, run_stopped_text(report.error()) + "\n");
    return 1;
  }
  const MachineFacts facts = facts_at_run_start(session.facts, *report);

  const std::string document = run_document_text(facts, *report);
  if (cl.json) {
    write(io.out, document + "\n");
  } else {
    write(io.out, text_report(facts, *report, system_temp_dir(), sitting_line(*report, cl.rounds, document)));
  }
  if (report->stopped) {
    if (cl.upload) write(io.err, "not uploaded: the run was stopped before its end\n");
    return kInterruptedExitCode;
  }
  if (runs_dir) {
    auto kept = keep_run(*runs_dir, std::chrono::system_clock::now(), kTestVersion, document);
    if (!kept) {
      write(io.err, kept.error() + "\n");
    } else if (!silent) {
      write(io.err, kept_run_line(*kept) + "\n");
    }
  }
  if (!cl.upload) return 0;

  if (!cl.json) write(io.out, "\n");
  const UploadPayload payload = build_upload_payload(facts, *report);
  TerminalProgress progress(io.err, silent ? Form::Silent : Form::Lines);
  ProgressReporter reporter(progress.sink());
  reporter.start(TaskId::Upload);
  auto receipt = upload_run(payload, upload);
  if (!receipt) {
    reporter.finish(TaskId::Upload, "failed: " + receipt.error());
    write(io.err, fmt::format("upload failed: {}\n", receipt.error()));
    return 2;
  }
  // Server texts come back fit to show (no control characters reach the terminal).
  reporter.finish(TaskId::Upload, receipt->id);
  const std::string at = receipt->receivedAt ? " at " + *receipt->receivedAt : "";
  const std::string page = receipt->url ? *receipt->url : fmt::format("/runs/{}", receipt->id);
  write(io.out, fmt::format("uploaded as {}{}\n", receipt->id, at));
  write(io.out, fmt::format("run page    {}\n", page));
  return 0;
}

}  // namespace hv
