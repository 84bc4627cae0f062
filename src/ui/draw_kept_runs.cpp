#include "ui/draw_kept_runs.h"

#include <fmt/format.h>

#include <algorithm>

#include "ui/figure_view.h"
#include "ui/results.h"

namespace hv {
namespace {

constexpr float kListMaxHeight = 180;

void sections(const std::vector<FigureSection>& all, const Painter& p, float width_px) {
  std::vector<std::string_view> labels;
  for (const FigureSection& s : all) {
    for (const FigureLine& l : s.lines) labels.push_back(l.label);
  }
  const float cell = p.label_cell_for(labels);
  for (const FigureSection& s : all) {
    p.space(8);
    p.section_heading(s.heading, width_px);
    if (!s.missing.empty()) p.text(TextStyle::Note, Role::Muted, s.missing);
    for (const FigureLine& l : s.lines) p.result_row(l.label, l.value, l.delta, l.delta_role, cell);
  }
}

void opened_run(const KeptRun& run, const Painter& p, float width_px) {
  p.space(10);
  p.text(TextStyle::Body, Role::Text,
         fmt::format("{}  \u00b7  {}", kept_run_local_time(run.name), run.figures.machine.summary()));
  sections(figure_sections(run.figures), p, width_px);
}

void comparison(const Comparison& c, const Painter& p, float width_px) {
  p.space(10);
  p.text(TextStyle::Body, Role::Text,
         fmt::format("Old  {}  \u00b7  {}", kept_run_local_time(c.old_source), c.old_machine.summary()));
  p.text(TextStyle::Body, Role::Text,
         fmt::format("New  {}  \u00b7  {}", kept_run_local_time(c.new_source), c.new_machine.summary()));
  if (!c.same_machine) p.text(TextStyle::Note, Role::Warning, "Different machines: the changes compare two computers.");
  p.space(4);
  p.text(TextStyle::Strong, Role::Text, comparison_summary(c));
  sections(compared_sections(c), p, width_px);
}

}  // namespace

void draw_kept_runs(KeptRunsPanel& panel, const Painter& p, float width_px) {
  p.space(16);
  p.section_heading("KEPT RUNS", width_px);
  const std::vector<KeptRun>& runs = panel.runs().runs;
  if (runs.empty()) {
    p.text(TextStyle::Note, Role::Muted, "Every finished run is kept here; none yet.");
    return;
  }
  p.text(TextStyle::Note, Role::Muted, "Pick two runs to compare them, or open one to see its figures.");
  p.space(4);
  // A row is as tall as its pick box or its text, whichever is taller.
  const float row_h = std::max(ImGui::GetFrameHeight(), p.line_height(TextStyle::Body)) + ImGui::GetStyle().ItemSpacing.y;
  const float list_h = std::min(p.px(kListMaxHeight), row_h * static_cast<float>(runs.size()) + p.px(2));
  ImGui::BeginChild("kept-runs", ImVec2(width_px, list_h), false);
  for (size_t k = runs.size(); k-- > 0;) {
    ImGui::PushID(static_cast<int>(k));
    bool picked = panel.picked(k);
    if (ImGui::Checkbox("##pick", &picked)) panel.toggle_pick(k);
    ImGui::SameLine();
    if (ImGui::SmallButton(panel.opened() == &runs[k] ? "Close" : "Open")) panel.toggle_open(k);
    ImGui::SameLine();
    const KeptRunRow row = kept_run_row(runs[k]);
    p.text(TextStyle::Body, Role::Text, row.time);
    ImGui::SameLine(0, p.px(12));
    p.text(TextStyle::Note, Role::Muted, row.figures);
    for (const std::string& mark : row.marks) {
      ImGui::SameLine(0, p.px(10));
      p.text(TextStyle::Note, Role::Warning, mark);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (const KeptRun* run = panel.opened()) opened_run(*run, p, width_px);
  if (panel.comparison()) comparison(*panel.comparison(), p, width_px);
}

}  // namespace hv
