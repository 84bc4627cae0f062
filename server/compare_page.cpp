#include "server/compare_page.h"

#include <fmt/format.h>

#include "compare/comparison_output.h"
#include "core/palette.h"
#include "server/html.h"

namespace hv::server {
namespace {

// The window's palette. Only a verdict that says something gets a colour: a
// change inside the noise reads as quietly as a figure that cannot compare.
const std::string& page_style() {
  static const std::string style = fmt::format(
      "body{{margin:0;background:{panel};color:{text};font:15px/1.45 system-ui,-apple-system,'Segoe UI',sans-serif}}"
      "main{{max-width:1000px;margin:0 auto;padding:28px 24px 40px}}"
      "h1{{font-size:26px;margin:0 0 4px}}"
      "a{{color:{accent}}}"
      ".note{{color:{muted};font-size:13.5px}}"
      ".card{{background:{card};border:1px solid {border};border-radius:10px;padding:12px 16px;margin:14px 0}}"
      ".facts{{display:grid;grid-template-columns:auto 1fr;gap:7px 22px;margin:0}}"
      ".facts dt{{color:{muted};font-size:13.5px}}.facts dd{{margin:0}}"
      "table{{border-collapse:collapse;width:100%;font-size:13.5px;margin:4px 0}}"
      "th{{color:{muted};font-weight:normal;text-align:left}}"
      "th,td{{padding:4px 10px 4px 0;border-bottom:1px solid {border};vertical-align:top}}"
      "th.group{{color:{accent};font-size:12.5px;letter-spacing:.06em;padding-top:18px}}"
      "td.num{{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}}"
      ".better{{color:{good};font-weight:600}}.worse{{color:{error};font-weight:600}}"
      ".noise,.na{{color:{muted}}}",
      fmt::arg("panel", css(kPanelFill)), fmt::arg("text", css(colour(Role::Text))),
      fmt::arg("muted", css(colour(Role::Muted))), fmt::arg("accent", css(colour(Role::Accent))),
      fmt::arg("good", css(colour(Role::Good))), fmt::arg("error", css(colour(Role::Error))),
      fmt::arg("card", css(colour(Role::CardFill))), fmt::arg("border", css(colour(Role::Border))));
  return style;
}

// A run without this figure gets a muted dash, so the row keeps its columns.
std::string value_cell(const std::optional<double>& v, const std::string& unit) {
  if (!v) return "<td class=\"num na\">-</td>";
  return fmt::format("<td class=\"num\">{} {}</td>", figure_value_text(*v), escape(unit));
}

std::string verdict_cell(const ComparedFigure& f) {
  switch (f.verdict) {
    case Verdict::better: return "<td class=\"better\">better</td>";
    case Verdict::worse: return "<td class=\"worse\">worse</td>";
    case Verdict::within_noise:
      return fmt::format("<td class=\"noise\">within noise (band {:.1f}%)</td>", f.band_percent);
    case Verdict::not_comparable: return fmt::format("<td class=\"na\">not comparable: {}</td>", escape(f.reason));
  }
  // Reached only if the verdict holds a value outside the cases above; the empty cell keeps the
  // row at five columns.
  return "<td></td>";
}

// `escape` protects the markup but does no percent-encoding, so an id must already fit a URL path
// as it stands.
std::string run_link(const std::string& id) {
  return fmt::format("<a href=\"/runs/{0}\">{0}</a>", escape(id));
}

}  // namespace

std::string render_compare_page(const ComparePage& page) {
  const Comparison& c = page.comparison;
  const std::string title =
      page.median_of_machines
          ? fmt::format("run {} and the median of the other machines of its test set", escape(page.new_id))
          : fmt::format("runs {} and {}", escape(page.old_id), escape(page.new_id));
  std::string out = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Zembrik Benchmark {}</title><style>{}</style></head><body><main>\n",
      title, page_style());
  out += "<h1>Zembrik Benchmark</h1>\n";
  out += "<dl class=\"card facts\">\n";
  if (page.median_of_machines) {
    const uint64_t machines = *page.median_of_machines;
    out += machines == 0
               ? fmt::format("<dt>Old</dt><dd>no other machine of test set {} so far</dd>\n",
                             escape(page.old_test_version))
               : fmt::format("<dt>Old</dt><dd>median of {} other machine{} of test set {}</dd>\n", machines,
                             machines == 1 ? "" : "s", escape(page.old_test_version));
  } else {
    out += fmt::format("<dt>Old run</dt><dd>{} · received {} · test set {}</dd>\n", run_link(page.old_id),
                       escape(page.old_received_at), escape(page.old_test_version));
  }
  out += fmt::format("<dt>New run</dt><dd>{} · received {} · test set {}</dd>\n", run_link(page.new_id),
                     escape(page.new_received_at), escape(page.new_test_version));
  if (c.same_machine) {
    out += fmt::format("<dt>Machine</dt><dd>{}</dd>\n", escape(c.new_machine.summary()));
  } else {
    out += fmt::format("<dt>Old machine</dt><dd>{}</dd>\n", escape(c.old_machine.summary()));
    out += fmt::format("<dt>New machine</dt><dd>{}</dd>\n", escape(c.new_machine.summary()));
  }
  out += "</dl>\n";
  out += "<table><tr><th>Figure</th><th>Old</th><th>New</th><th>Change</th><th>Verdict</th></tr>\n";
  const std::string* group = nullptr;
  for (const ComparedFigure& f : c.figures) {
    if (!group || *group != f.group) {
      group = &f.group;
      out += fmt::format("<tr><th class=\"group\" colspan=\"5\">{}</th></tr>\n", escape(f.group));
    }
    out += fmt::format("<tr><td>{}</td>{}{}<td class=\"num\">{}</td>{}</tr>\n", escape(f.label),
                       value_cell(f.old_value, f.unit), value_cell(f.new_value, f.unit),
                       f.change_percent ? change_text(*f.change_percent) : "-", verdict_cell(f));
  }
  out += "</table>\n";
  if (page.median_of_machines) {
    out += fmt::format(
        "<p class=\"note\">Each figure's median is taken over the other machines of test set {} that measured it, "
        "each counted once by its most recent visible run; this run's machine is left out. Only the ranked headline "
        "figures have a median; the other figures are left out. A median has no spread, so a change counts as "
        "better or worse only when it is larger than the run-to-run spread of its kind of measurement.</p>\n",
        escape(page.new_test_version));
  } else {
    out += "<p class=\"note\">A change counts as better or worse only when it is larger than the noise band: the "
           "mean of the spreads both runs measured for the figure, never narrower than the run-to-run spread of its "
           "kind of measurement. Runs of different test sets are not compared.</p>\n";
  }
  out += "</main></body></html>\n";
  return out;
}

}  // namespace hv::server
