#include "ui/texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/product.h"
#include "facts/report_texts.h"
#include "session/session.h"

namespace hv {
namespace {

std::string or_text(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string window_subtitle(const MachineFacts& facts) {
  return fmt::format("{}   \u00b7   {} {}   \u00b7   {}", facts.chip, facts.os, facts.os_version, facts.gpu_name);
}

// Rows appear in the order they are added here. Each optional summary is built once, tested for
// being empty and then moved into its row, so an unknown fact leaves no blank line.
std::vector<LabelValue> machine_facts_rows(const MachineFacts& facts) {
  std::vector<LabelValue> rows;
  rows.push_back({"Memory", memory_summary(facts)});
  if (std::string clocks = clock_summary(facts.cpu_max_mhz, facts.cpu_boot_mhz); !clocks.empty()) {
    rows.push_back({"Clocks", std::move(clocks)});
  }
  if (std::string board = board_summary(facts); !board.empty()) rows.push_back({"Board", std::move(board)});
  if (!facts.ssd_model.empty()) rows.push_back({"SSD", facts.ssd_model});
  if (std::string environment = environment_summary(facts); !environment.empty()) {
    rows.push_back({"System", std::move(environment)});
  }
  return rows;
}

// A run takes precedence over the upload state: while it is running, the button concerns stopping,
// even if an upload is active.
ButtonFace start_button(bool running, const UploadState& upload, bool stop_asked) {
  if (running) return {stop_asked ? "Stopping..." : "Stop", !stop_asked};
  return {"Run benchmark", upload.kind != UploadState::Kind::Uploading};
}

namespace {

// Recognises these rows by their exact detail text. Whoever writes the log must use the same two
// words, or the rows count as complete and get another marker.
bool closed_unmeasured(const TaskRow& r) { return r.done && (r.detail == "stopped" || r.detail == "skipped"); }

}  // namespace

// Counts the finished rows against the plan and derives the state from them. With a plan of 5,
// three measured rows, one "stopped" and one "skipped" give "3 of 5 tasks complete" and, after the
// run, "stopped". A failed row counts as complete unless its detail is one of those two words.
ProgressHeader progress_header(const TaskLog& log, size_t plan_size, bool running, std::optional<double> run_seconds) {
  const auto& rows = log.rows();
  const size_t done = static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const TaskRow& r) { return r.done && !closed_unmeasured(r); }));
  const bool stopped =
      std::any_of(rows.begin(), rows.end(), [](const TaskRow& r) { return r.done && r.detail == "stopped"; });
  // Starts as the good outcome; the branches below overwrite it. The stopped test comes before the
  // count, since a stopped row is not counted and would otherwise read as "stopped early".
  ProgressHeader header{fmt::format("{} of {} tasks complete", done, plan_size), "finished", Role::Good, {}};
  if (running) {
    header.state_word = "running";
    header.state_role = Role::Accent;
    if (run_seconds) header.elapsed = elapsed_text(*run_seconds);
  } else if (stopped) {
    header.state_word = "stopped";
    header.state_role = Role::Warning;
  } else if (done < plan_size) {
    header.state_word = "stopped early";
    header.state_role = Role::Warning;
  }
  return header;
}

std::string folded_log_text(const TaskLog& log, size_t plan_size, double run_seconds) {
  const auto& rows = log.rows();
  const size_t done = static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const TaskRow& r) { return r.done && !closed_unmeasured(r); }));
  return fmt::format("{} of {} tasks \u00b7 {}", done, plan_size, elapsed_text(run_seconds));
}

// The caller passes one moment for the whole list, so all running rows are timed against the same
// clock reading.
std::vector<TaskLine> task_log_lines(const TaskLog& log, TaskLog::Clock::time_point now) {
  std::vector<TaskLine> lines;
  for (const TaskRow& row : log.rows()) {
    TaskLine line;
    if (!row.done) {
      line.marker = "[ .. ]";
      line.marker_role = Role::Accent;
    } else if (closed_unmeasured(row)) {
      // Tested ahead of the failed flag, so a row closed by a stop is muted even if it is also
      // marked as failed.
      line.marker = "[ -- ]";
      line.marker_role = Role::Muted;
    } else if (row.failed) {
      line.marker = "[ !! ]";
      line.marker_role = Role::Warning;
    } else {
      line.marker = "[ ok ]";
      line.marker_role = Role::Good;
    }
    line.label = std::string(task_label(row.task));
    line.detail = or_text(row.detail, "working");
    if (row.elapsed) line.elapsed = fmt::format("{:.1f} s", *row.elapsed);
    // Comes after the general detail and elapsed texts because it replaces them for a running row.
    // Without a start time the row keeps those texts, and without a step the detail is not
    // extended.
    if (!row.done && row.started) {
      line.elapsed = elapsed_text(std::chrono::duration<double>(now - *row.started).count());
      if (!row.step.empty()) line.detail = fmt::format("working \u00b7 {}", row.step);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<StatusLine> upload_status_line(const UploadState& upload, const std::optional<std::string>& last_run_page,
                                             const std::optional<std::string>& page_open_error) {
  switch (upload.kind) {
    case UploadState::Kind::Disabled:
    case UploadState::Kind::Ready:
      return std::nullopt;
    case UploadState::Kind::Uploading:
      return StatusLine{fmt::format("Uploading the result to {}...", results_host()), Role::Muted};
    case UploadState::Kind::Uploaded:
      // The upload itself succeeded, so this is a warning and not an error, and it still gives the
      // run's identifier.
      if (page_open_error) {
        return StatusLine{fmt::format("Uploaded as {}, but the run page could not be opened ({}). Use View results.",
                                      upload.text, *page_open_error),
                          Role::Warning};
      }
      return StatusLine{fmt::format("Uploaded as {}. View results reopens its run page.", upload.text), Role::Good};
    case UploadState::Kind::Failed:
      // Tells the user whether View results still has an earlier run to open. In both texts a new
      // sentence follows the failure reason directly, so the reason has to bring its own full
      // stop.
      if (last_run_page) {
        return StatusLine{
            fmt::format("Upload failed: {} View results still opens your last uploaded run.", upload.text),
            Role::Error};
      }
      return StatusLine{fmt::format("Upload failed: {} Nothing was uploaded.", upload.text), Role::Error};
  }
  return std::nullopt;
}

StatusLine run_stopped_line(const std::string& reason) {
  // Only an ASCII lower-case first letter is changed, 'g' to 'G' for example; a digit, a capital
  // or a non-ASCII character stays as it is.
  std::string text = run_stopped_text(RunStopped{reason});
  // A line of the window starts as a sentence.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return {std::move(text), Role::Error};
}

StatusLine user_stopped_line() {
  return {"Stopped before the end: the results below are the tasks that finished before the stop. A stopped run "
          "is not uploaded.",
          Role::Warning};
}

std::string introduction_text(const MachineFacts& facts, bool gpu_runs_on_processor, std::string_view no_driver) {
  if (!no_driver.empty()) {
    return fmt::format("CPU, memory and disk, in a few minutes. There will be no GPU, FPS or modeled LLM figures: {}.",
                       no_driver);
  }
  if (!gpu_runs_on_processor) return "CPU, memory, disk, Vulkan compute and rendered FPS, in a few minutes.";
  return fmt::format(
      "CPU, memory, disk, Vulkan compute and rendered FPS. {} is a software Vulkan device, so the GPU and FPS "
      "tests run on the processor and take far longer: about {} in all.",
      facts.gpu_name, duration_text(expected_duration(SectionSet::all(), true, facts.total_cores)));
}

// States what an upload would contain before the user starts one. Without a key it returns early,
// leaving the lines and the footer empty.
Disclosure upload_disclosure(bool key_present, const MachineFacts& facts) {
  Disclosure d;
  d.heading = "WHAT GETS UPLOADED";
  if (!key_present) {
    d.statement = "Uploads are disabled in this build: nothing leaves this machine.";
    d.statement_role = Role::Muted;
    return d;
  }
  d.statement = fmt::format(
      "Starting a run uploads the result to {} automatically. Starting the run is your informed opt-in.",
      results_host());
  d.statement_role = Role::Text;
  // Some values come from the facts, but the score and "Also sent" lists are typed by hand, so
  // they must be kept in step with what is really uploaded. The 36 FPS figures are 6 scenes times
  // 3 resolutions times 2 values.
  d.lines = {
      {"Machine:", fmt::format("{}, {} threads", facts.chip, facts.total_cores)},
      {"GPU:", or_text(facts.gpu_name, "no Vulkan device")},
      {"Board:", or_text(facts.board_model, "not reported")},
      {"SSD:", or_text(facts.ssd_model, "not reported")},
      {"RAM:", memory_short(facts)},
      {"System:", fmt::format("{} {}, {} GB RAM, {} GB disk", facts.os, facts.os_version, facts.ram_gb, facts.disk_gb)},
      {"Scores:",
       "the twelve burst scores, sustained CPU and FPS, kernel medians and spread, memory latency and cache tiers, "
       "the CPU integer/compression/AES/SHA pack, INT8 and FP16 inference proxies, FPS p99 frame time, random and "
       "sustained disk results, GPU transfer and texture fill, the test set 4 cache latency sweep (16 pointer-chase "
       "sizes from 8 KiB to 256 MiB), the test set 5 modeled LLM prefill/decode section and its measured "
       "ingredients, and 36 rendered FPS figures (six scenes at 1080p, 1440p and 4K, each with average and 1% low)"},
      {"Also sent:",
       "the run context and pre-flight flags, the seed id the server issued, per-kernel SHA-256 output hashes, and "
       "the time the result is sent"},
      {"App version:", fmt::format("{}, test set {}", kAppVersion, kTestVersion)},
  };
  d.footer = fmt::format(
      "A public, unlisted {} run page carries the run and its hardware list; a one-way machine hash links repeat "
      "runs and is never shown there. Not sent: serial number, hostname, user name, file names, raw IP.",
      results_host());
  return d;
}

// The identifier goes into the path unchanged, so it must already be valid as a part of an
// address.
std::string run_page_address(const std::string& receipt_id) {
  return fmt::format("https://{}/runs/{}", results_host(), receipt_id);
}

std::string page_refusal_text(int code) {
  return fmt::format("the desktop refused to open the page (shell code {})", code);
}

}  // namespace hv
