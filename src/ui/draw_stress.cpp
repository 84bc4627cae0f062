#include "ui/draw_stress.h"

#include <algorithm>
#include <sstream>

#include "session/stress_texts.h"
#include "ui/draw_charts.h"

namespace hv {
namespace {

// One line of choices under the buttons, each a click: a list that opens
// would hide the block under it while the test is chosen.
void length_chooser(BenchApp& app, const Painter& p, bool enabled) {
  const StressView& v = app.state().stress;
  p.text(TextStyle::Note, Role::Muted, "Stability test length:");
  if (!enabled) ImGui::BeginDisabled();
  for (int m : kStressMinuteChoices) {
    ImGui::SameLine();
    const std::string label = stress_minutes_label(m);
    if (ImGui::RadioButton(label.c_str(), m == v.minutes)) app.choose_stress_minutes(m);
  }
  if (!enabled) ImGui::EndDisabled();
}

// Rates, clock, temperature and power against the seconds since the start,
// from the window's chart module.
void timeline_charts(const std::vector<StressPoint>& points, const Painter& p, float width) {
  for (const TimelineSeries& s : timeline_series(points)) {
    LineChartSpec spec;
    spec.points = s.points;
    draw_line_chart(p, s.title + " against seconds since the start", s.unit, spec, width);
  }
}

void verdict_lines(const StressView& v, const Painter& p) {
  std::istringstream lines(stress_verdict_text(*v.run, *v.verdict));
  std::string line;
  std::getline(lines, line);
  p.text(TextStyle::Strong, verdict_role(v.verdict->overall), line);
  while (std::getline(lines, line)) p.text(TextStyle::Body, Role::Text, line.substr(line.find_first_not_of(' ')));
  if (v.kept) p.text(TextStyle::Note, Role::Muted, *v.kept);
}

}  // namespace

void draw_stress_controls(BenchApp& app, const Painter& p) {
  const AppState& s = app.state();
  const StressView& v = s.stress;
  ImGui::SameLine();
  const bool idle = !app.active();
  if (p.action_button(stress_button_text(v), idle || (v.running && !v.stop_asked), false)) {
    if (v.running) {
      app.stop_run();
    } else {
      app.start_stress();
    }
  }
  p.space(4);
  length_chooser(app, p, idle);
}

void draw_stress_block(const AppState& s, const Painter& p, float width) {
  const StressView& v = s.stress;
  if (!v.running && !v.run) return;
  p.space(16);
  p.section_heading("STABILITY TEST", width);
  if (v.running) {
    const std::string line = v.points.empty() ? v.stage + "\u2026"
                                              : stress_point_text(v.points.back(), 60.0 * v.minutes);
    p.text(TextStyle::Body, Role::Text, line);
    if (auto note = missing_sensors_note(v.points)) p.text(TextStyle::Note, Role::Muted, *note);
    if (!v.points.empty()) timeline_charts(v.points, p, width);
    return;
  }
  verdict_lines(v, p);
  p.space(8);
  if (!v.run->timeline.empty()) timeline_charts(v.run->timeline, p, width);
}

}  // namespace hv
