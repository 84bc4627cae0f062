#include "ui/draw_content.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <type_traits>

#include <fmt/format.h>

#include "core/no_vulkan.h"
#include "ui/draw_charts.h"
#include "ui/draw_kept_runs.h"
#include "ui/figure_view.h"
#include "ui/draw_stress.h"
#include "ui/results.h"
#include "ui/start_texts.h"
#include "ui/texts.h"

namespace hv {
namespace {

// Lengths before display scaling; each use passes them through p.px.
constexpr float kTaskLogMaxHeight = 236;
constexpr float kTaskLogColumnGap = 14;
constexpr float kTaskLogRowGap = 6;
constexpr float kElapsedRightGap = 12;

float available_width() { return ImGui::GetContentRegionAvail().x; }

void machine_facts_card(const Painter& p, const MachineFacts& facts, bool pending) {
  Card card(p, kFactsCard, available_width());
  const std::vector<LabelValue> rows = machine_facts_rows(facts);
  float label_w = 0;
  for (const LabelValue& row : rows) label_w = std::max(label_w, p.text_width(TextStyle::FactsLabel, row.label));
  const float value_x = label_w + p.px(22);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, p.px(7)));
  for (const LabelValue& row : rows) {
    const float x = ImGui::GetCursorPosX();
    const float y = ImGui::GetCursorPosY();
    p.text(TextStyle::FactsLabel, Role::Muted, row.label);
    const float label_bottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(x + value_x, y));
    p.text(TextStyle::FactsValue, Role::Text, row.value);
    ImGui::SetCursorPos(ImVec2(x, std::max(label_bottom, ImGui::GetCursorPosY())));
  }
  if (pending) p.text(TextStyle::FactsLabel, Role::Muted, kReadingHardwareDetails);
  ImGui::PopStyleVar();
}

void button_row(BenchApp& app, const Painter& p) {
  const AppState& s = app.state();
  const ButtonFace start = start_button(s.running, s.upload, s.stop_asked);
  if (p.action_button(start.text, start.enabled && !s.stress.running, true)) {
    if (s.running) {
      app.stop_run();
    } else {
      app.start_run();
    }
  }
  ImGui::SameLine();
  if (p.action_button("View results", s.last_run_page.has_value(), false)) app.view_results();
  draw_stress_controls(app, p);
}

// The rows of the task log in a grid of four columns; the detail column
// takes what the others leave and wraps, the elapsed times sit at the right.
struct TaskGrid {
  std::vector<TaskLine> lines;
  float marker_w = 0, label_w = 0, elapsed_w = 0;
  std::vector<float> row_heights;
  float detail_w = 0;
  float height = 0;

  // Needs the marker, label and elapsed widths set beforehand. It replaces its earlier results, so
  // it may be called again with another width. The detail column gets what remains after three
  // gaps between four columns, but at least px(40), even if the grid then exceeds the given width.
  void fit(const Painter& p, float width) {
    detail_w = std::max(p.px(40), width - marker_w - label_w - elapsed_w - 3 * p.px(kTaskLogColumnGap));
    row_heights.clear();
    height = 0;
    ImFont* font = p.fonts.font(TextStyle::TaskText);
    for (const TaskLine& line : lines) {
      // Measures the detail wrapped at detail_w, the same width the drawing wraps at; if the two
      // differed, rows would overlap or leave holes.
      const float detail_h =
          font->CalcTextSizeA(font->FontSize, FLT_MAX, detail_w, line.detail.data(), line.detail.data() + line.detail.size()).y;
      row_heights.push_back(std::max({p.line_height(TextStyle::Marker), p.line_height(TextStyle::TaskText), detail_h}));
      height += row_heights.back();
    }
    // There is one gap fewer than rows: three rows of 20 with a gap of 6 give 72. The check for
    // empty matters because size() - 1 is unsigned and would wrap round to a huge number.
    if (!lines.empty()) height += p.px(kTaskLogRowGap) * static_cast<float>(lines.size() - 1);
  }
};

// Measures first and draws second: the column widths come from all rows, then fit wraps the
// details and gives the height, and only then can the scrolling region be opened at the right
// size.
void task_log_card(const AppState& s, const Painter& p) {
  Card card(p, kTaskLogCard, available_width());
  TaskGrid grid;
  grid.lines = task_log_lines(s.task_log);  // running rows count their seconds up to now
  for (const TaskLine& line : grid.lines) {
    grid.marker_w = std::max(grid.marker_w, p.text_width(TextStyle::Marker, line.marker));
    grid.label_w = std::max(grid.label_w, p.text_width(TextStyle::TaskText, line.label));
    grid.elapsed_w = std::max(grid.elapsed_w, p.text_width(TextStyle::TaskText, line.elapsed));
  }
  // The right margin counts as part of the elapsed column, so the detail column does not run into
  // it.
  grid.elapsed_w += p.px(kElapsedRightGap);
  const float max_h = p.px(kTaskLogMaxHeight);
  grid.fit(p, card.inner_width());
  // A log that is too tall scrolls, and its scrollbar takes width from the rows, so the details
  // are wrapped again for the narrower space. Less width never makes the wrapped text shorter, so
  // the log still needs the scrollbar afterwards.
  if (grid.height > max_h) grid.fit(p, card.inner_width() - ImGui::GetStyle().ScrollbarSize);

  // A child region of height 0 would take the rest of the window: before
  // the first event the card holds nothing at all.
  if (grid.lines.empty()) return;
  ImGui::BeginChild("task-log", ImVec2(card.inner_width(), std::min(grid.height, max_h)), false);
  const float width = ImGui::GetContentRegionAvail().x;
  const float gap = p.px(kTaskLogColumnGap);
  const float label_x = grid.marker_w + gap;
  const float detail_x = label_x + grid.label_w + gap;
  // Counted from the top of the child region's content, not of the window, so the rows move along
  // when the region scrolls.
  float y = 0;
  for (size_t i = 0; i < grid.lines.size(); ++i) {
    const TaskLine& line = grid.lines[i];
    ImGui::SetCursorPos(ImVec2(0, y));
    p.text(TextStyle::Marker, line.marker_role, line.marker);
    ImGui::SetCursorPos(ImVec2(label_x, y));
    p.text(TextStyle::TaskText, Role::Text, line.label);
    ImGui::SetCursorPos(ImVec2(detail_x, y));
    // The wrap position is an x coordinate within the region, not a width, hence the column's
    // start is added.
    ImGui::PushTextWrapPos(detail_x + grid.detail_w);
    p.text(TextStyle::TaskText, Role::Muted, line.detail);
    ImGui::PopTextWrapPos();
    if (!line.elapsed.empty()) {
      // Aligned by its right edge: in a region 800 wide with a margin of 12, a text 40 wide starts
      // at 748.
      const float w = p.text_width(TextStyle::TaskText, line.elapsed);
      ImGui::SetCursorPos(ImVec2(width - p.px(kElapsedRightGap) - w, y));
      p.text(TextStyle::TaskText, Role::Muted, line.elapsed);
    }
    y += grid.row_heights[i] + p.px(kTaskLogRowGap);
  }
  ImGui::EndChild();
}

// After a run the log folds to one line, so that the results come first;
// the button beside it opens the whole log in place.
void folded_log(BenchApp& app, const Painter& p) {
  const AppState& s = app.state();
  p.space(12);
  p.text(TextStyle::Body, Role::Muted, folded_log_text(s.task_log, s.plan.size(), s.report->seconds));
  ImGui::SameLine(0, p.px(12));
  if (ImGui::SmallButton(s.log_open ? "hide log" : "show log")) app.toggle_log();
  if (s.log_open) {
    p.space(6);
    task_log_card(s, p);
  }
}

void progress_block(const AppState& s, const Painter& p) {
  p.space(16);
  std::optional<double> run_seconds;
  // The steady clock keeps the elapsed time right when the system time is changed during a run.
  // Without a start time the header is given no seconds.
  if (s.run_started) run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *s.run_started).count();
  const ProgressHeader header = progress_header(s.task_log, s.plan.size(), s.running, run_seconds);
  const std::string state = header.elapsed.empty() ? header.state_word : header.state_word + "  \u00b7  " + header.elapsed;
  p.text_pair(TextStyle::Counter, Role::Text, header.counter, TextStyle::StateWord, header.state_role, state);
  p.space(6);
  task_log_card(s, p);
}

void upload_disclosure_card(const Painter& p, bool key_present, const MachineFacts& facts) {
  Card card(p, kDisclosureCard, available_width());
  const Disclosure d = upload_disclosure(key_present, facts);
  p.section_heading(d.heading, card.inner_width());
  p.text(TextStyle::Strong, d.statement_role, d.statement);
  // Without lines the footer is left out too, and the card ends with the statement.
  if (d.lines.empty()) return;
  p.space(6);
  for (const LabelValue& line : d.lines) p.wrapping_pair(line.label, line.value, card.inner_width());
  p.space(6);
  p.text(TextStyle::Note, Role::Muted, d.footer);
}

// Every figure the headline above leaves out, group by group, with the
// charts where their figures are.
void figure_list(const AppState& s, const Painter& p) {
  if (!s.figures) return;
  const Comparison* against = s.against_previous ? &*s.against_previous : nullptr;
  const std::vector<FigureSection> sections = figure_sections(*s.figures, against, true);
  std::vector<std::string_view> labels;
  for (const FigureSection& section : sections) {
    for (const FigureLine& line : section.lines) labels.push_back(line.label);
  }
  const float cell = p.label_cell_for(labels);
  const RunReport& r = *s.report;
  for (const FigureSection& section : sections) {
    p.space(16);
    p.section_heading(section.heading, available_width());
    if (!section.missing.empty()) {
      p.text(TextStyle::Body, Role::Muted, section.missing);
    }
    // The chart comes first: it is what people look for, the rows hold the
    // exact figures.
    if (section.heading == "CACHE LATENCY") {
      draw_line_chart(p, "Cache latency sweep, with the ladder's tiers", "ns per random load",
                      cache_sweep_chart(r.expanded), available_width());
    } else if (section.heading == "DISK" && r.disk) {
      draw_line_chart(p, "Sustained write, second by second", "MB/s", sustained_write_chart(*r.disk), available_width(),
                      kMinCurvePoints);
    } else if (section.heading == "RENDERED FPS" && r.fps) {
      draw_fps_bars(p, fps_bar_groups(*r.fps), available_width());
    }
    for (const FigureLine& line : section.lines) p.result_row(line.label, line.value, line.delta, line.delta_role, cell);
  }
}

void results(const AppState& s, const Painter& p) {
  const Comparison* against = s.against_previous ? &*s.against_previous : nullptr;
  for (const ResultItem& item : results_block(*s.report, s.system_temp_dir, against, no_vulkan_device(s.facts.gpu_name))) {
    std::visit(
        [&](const auto& i) {
          using T = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<T, result_item::Space>) {
            p.space(i.points);
          } else if constexpr (std::is_same_v<T, result_item::Heading>) {
            p.section_heading(i.text, available_width());
          } else if constexpr (std::is_same_v<T, result_item::Row>) {
            p.result_row(i.label, i.value, i.delta, i.delta_role);
          } else if constexpr (std::is_same_v<T, result_item::Tiles>) {
            p.tile_row(i.tiles, available_width());
          } else if constexpr (std::is_same_v<T, result_item::Line>) {
            p.text(TextStyle::Body, Role::Text, i.text);
          } else {
            p.text(TextStyle::Note, Role::Muted, i.text);
          }
        },
        item);
  }
}

}  // namespace

void draw_content(BenchApp& app, const Painter& p) {
  const AppState& s = app.state();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(p.px(26), p.px(22)));
  ImGui::Begin("##content", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar();
  ImGui::PushTextWrapPos(0.0f);

  p.text(TextStyle::Title, Role::Text, kWindowTitle);
  p.space(4);
  p.text(TextStyle::Subtitle, Role::Text, window_subtitle(s.facts));
  p.space(14);
  machine_facts_card(p, s.facts, s.facts_pending);
  p.space(18);
  button_row(app, p);

  draw_stress_block(s, p, available_width());
  if (s.report && !s.running) {
    folded_log(app, p);
  } else if (s.running || !s.task_log.rows().empty()) {
    progress_block(s, p);
  }
  if (auto status = upload_status_line(s.upload, s.last_run_page, s.page_open_error)) {
    p.space(12);
    p.text(TextStyle::Body, status->role, status->text);
  } else if (s.run_stopped) {
    const StatusLine stopped = run_stopped_line(*s.run_stopped);
    p.space(12);
    p.text(TextStyle::Body, stopped.role, stopped.text);
  } else if (s.report && s.report->stopped) {
    const StatusLine stopped = user_stopped_line();
    p.space(12);
    p.text(TextStyle::Body, stopped.role, stopped.text);
  }

  if (s.report) {
    if (s.keep_problem) {
      p.space(8);
      p.text(TextStyle::Note, Role::Warning, *s.keep_problem);
    }
    results(s, p);
    figure_list(s, p);
  } else if (!s.running && !s.stress.running && !s.stress.run) {
    p.space(16);
    p.text(TextStyle::Body, Role::Muted, introduction_text(s.facts, s.gpu_runs_on_processor, s.no_driver));
    p.space(10);
    upload_disclosure_card(p, s.key_present, s.facts);
  }
  if (!s.running && !s.stress.running) draw_kept_runs(app.kept_runs(), p, available_width());

  ImGui::PopTextWrapPos();
  ImGui::End();
}

}  // namespace hv
