#include "ui/draw_kept_runs.h"

#include <fmt/format.h>

#include <algorithm>

#include "compare/comparison_output.h"
#include "ui/results.h"

namespace hv {
namespace {

constexpr float kListMaxHeight = 180;

void opened_run(const KeptRun& run, const Painter& p) {
  p.space(10);
  p.text(TextStyle::Body, Role::Text, fmt::format("{}  \u00b7  {}", kept_run_title(run), run.figures.machine.summary()));
  p.space(4);
  std::vector<std::string_view> labels;
  for (const Figure& f : run.figures.figures) {
    if (f.value) labels.push_back(f.label);
  }
  const float cell = p.label_cell_for(labels);
  for (const Figure& f : run.figures.figures) {
    if (!f.value) continue;
    p.result_row(f.label, fmt::format("{} {}", figure_value_text(*f.value), f.unit), {}, Role::Muted, cell);
  }
}

void comparison(const Comparison& c, const Painter& p) {
  p.space(10);
  p.text(TextStyle::Body, Role::Text, fmt::format("{}  \u2192  {}", c.old_source, c.new_source));
  if (!c.same_machine) {
    p.text(TextStyle::Note, Role::Muted,
           fmt::format("Different machines: {} / {}", c.old_machine.summary(), c.new_machine.summary()));
  }
  p.space(4);
  std::vector<std::string_view> labels;
  for (const ComparedFigure& f : c.figures) {
    if (f.old_value || f.new_value) labels.push_back(f.label);
  }
  const float cell = p.label_cell_for(labels);
  for (const ComparedFigure& f : c.figures) {
    if (!f.old_value && !f.new_value) continue;
    const std::string values = fmt::format("{} \u2192 {} {}", f.old_value ? figure_value_text(*f.old_value) : "-",
                                           f.new_value ? figure_value_text(*f.new_value) : "-", f.unit);
    const DeltaText d = delta_text(f);
    p.result_row(f.label, values, d.text.empty() ? "not comparable" : d.text, d.role, cell);
  }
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
    p.text(TextStyle::Body, Role::Text, kept_run_title(runs[k]));
    ImGui::SameLine();
    p.text(TextStyle::Note, Role::Muted, runs[k].figures.machine.chip);
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (const KeptRun* run = panel.opened()) opened_run(*run, p);
  if (panel.comparison()) comparison(*panel.comparison(), p);
}

}  // namespace hv
