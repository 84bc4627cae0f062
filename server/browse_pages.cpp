#include "server/browse_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/palette.h"
#include "server/run_page.h"
#include "server/service.h"

namespace hv::server {
namespace {

// What the lists and histograms add to the run page's style.
const std::string& browse_style() {
  static const std::string style =
      results_page_style() +
      fmt::format(
          "a{{color:{accent}}}nav{{margin:6px 0 14px;font-size:13.5px}}nav a{{margin-right:14px}}"
          "form.search{{margin:10px 0}}form.search input{{font:inherit;padding:5px 8px;width:320px;"
          "background:{card};color:{text};border:1px solid {border};border-radius:6px}}"
          "form.search button{{font:inherit;padding:5px 12px;margin-left:6px;background:{accent};"
          "color:{on_accent};border:0;border-radius:6px}}"
          ".chart .bar{{fill:{accent}}}.chart .bar.marked{{fill:{warning}}}"
          ".unverified{{color:{warning};font-weight:600}}td.model{{max-width:260px}}th.num{{text-align:right}}",
          fmt::arg("accent", css(colour(Role::Accent))), fmt::arg("card", css(colour(Role::CardFill))),
          fmt::arg("text", css(colour(Role::Text))), fmt::arg("border", css(colour(Role::Border))),
          fmt::arg("on_accent", css(colour(Role::OnAccent))), fmt::arg("warning", css(colour(Role::Warning))));
  return style;
}

std::string head(std::string_view title) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>{}</title><style>{}</style></head><body><main>\n",
      escape(title), browse_style());
}

std::string search_form(std::string_view query) {
  return fmt::format(
      "<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\">"
      "<input type=\"search\" name=\"q\" maxlength=\"100\" value=\"{}\" "
      "placeholder=\"Processor or GPU, for example ryzen 7950x\" aria-label=\"Search processors and GPUs\">"
      "<button type=\"submit\">Search</button></form>\n",
      escape(query));
}

std::string navigation() {
  std::string out = "<nav><a href=\"/\">Latest runs</a>";
  for (std::string_view score : {"cpuSingle", "cpuMulti", "ramRead", "fp32", "matmul"}) {
    const ModelFigure* f = find_model_figure(score);
    out += fmt::format("<a href=\"/top/{}\">Top {}</a>", f->score, escape(f->label));
  }
  return out + "</nav>\n";
}

std::string tail() { return "</main></body></html>\n"; }

std::string figure_text(std::optional<double> v, std::string_view unit = "") {
  if (!v) return "<span class=\"na\">–</span>";
  const std::string number = *v >= 100 ? fmt::format("{:.0f}", *v) : fmt::format("{:.1f}", *v);
  return unit.empty() ? number : fmt::format("{} {}", number, escape(unit));
}

std::string model_link(ModelKind kind, std::string_view name, std::string_view run_id = "") {
  if (name.empty()) return "<span class=\"na\">–</span>";
  return fmt::format("<a href=\"/{}/{}{}\">{}</a>", kind_path(kind), url_component(name),
                     run_id.empty() ? "" : fmt::format("?run={}", url_component(run_id)), escape(name));
}

std::string run_table(const std::vector<browse::RunRow>& runs) {
  std::string out =
      "<table class=\"runs\"><thead><tr><th>Processor</th><th>GPU</th><th>OS</th><th class=\"num\">CPU single</th>"
      "<th class=\"num\">CPU all</th><th class=\"num\">RAM read</th><th class=\"num\">Disk read</th>"
      "<th class=\"num\">GPU FP32</th><th>Received</th></tr></thead><tbody>\n";
  for (const browse::RunRow& r : runs) {
    out += fmt::format(
        "<tr class=\"run\"><td class=\"model\">{}</td><td class=\"model\">{}</td><td>{}</td><td class=\"num\">{}</td>"
        "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
        "<td><a href=\"/runs/{}\">{}</a>{}</td></tr>\n",
        model_link(ModelKind::Cpu, r.cpu_model, r.id), model_link(ModelKind::Gpu, r.gpu_model, r.id), escape(r.os),
        figure_text(r.cpu_single), figure_text(r.cpu_multi), figure_text(r.ram_read), figure_text(r.disk_read),
        figure_text(r.fp32), url_component(r.id), escape(utc_text(r.received_at)),
        r.unverified ? " <span class=\"unverified\">unverified</span>" : "");
  }
  return out + "</tbody></table>\n";
}

std::string units_note() {
  return "<p class=\"note\">CPU in Mwork/s, RAM in GB/s, disk in MB/s, GPU FP32 in GFLOP/s. Runs marked "
         "\"unverified\" lie far above the other machines of their model and are left out of every ranking and "
         "median until the operator of this server approves them.</p>\n";
}

Json optional_number(std::optional<double> v) { return v ? Json::number(*v) : Json(); }

Json run_json(const browse::RunRow& r) {
  return Json::object()
      .add("id", Json::string(r.id))
      .add("receivedAt", Json::string(utc_text(r.received_at)))
      .add("cpu", Json::string(r.cpu_model))
      .add("gpu", Json::string(r.gpu_model))
      .add("os", Json::string(r.os))
      .add("cpuSingle", optional_number(r.cpu_single))
      .add("cpuMulti", optional_number(r.cpu_multi))
      .add("ramRead", optional_number(r.ram_read))
      .add("diskRead", optional_number(r.disk_read))
      .add("fp32", optional_number(r.fp32))
      .add("unverified", Json::boolean(r.unverified))
      .add("url", Json::string(fmt::format("/runs/{}", r.id)));
}

}  // namespace

std::string render_front_page(const FrontPage& page) {
  std::string out = head("Zembrik Benchmark results");
  out += "<h1>Zembrik Benchmark results</h1>\n";
  out += navigation();
  out += search_form("");
  out += "<h2>Latest runs</h2>\n";
  if (page.runs.empty()) {
    out += "<p class=\"note\">No runs are stored yet.</p>\n";
  } else {
    out += run_table(page.runs);
    if (page.older) out += fmt::format("<p><a href=\"/?before={}\">Older runs</a></p>\n", url_component(*page.older));
    out += units_note();
  }
  out +=
      "<p class=\"note\">Rankings, leaderboards and medians count each machine once, by its most recent visible "
      "run.</p>\n";
  return out + tail();
}

std::string render_search_page(const SearchPage& page) {
  std::string out = head(fmt::format("Search: {}", page.query));
  out += "<h1>Search</h1>\n";
  out += navigation();
  out += search_form(page.query);
  if (page.models.empty()) {
    out += page.page > 1
               ? "<p class=\"note\">No more models match.</p>\n"
               : fmt::format("<p class=\"note\">No processor or GPU model matches \"{}\".</p>\n", escape(page.query));
    return out + tail();
  }
  out +=
      "<table class=\"models\"><thead><tr><th>Model</th><th>Kind</th><th class=\"num\">Machines</th>"
      "<th class=\"num\">Median</th></tr></thead>"
      "<tbody>\n";
  for (const browse::ModelRow& m : page.models) {
    const ModelFigure* f = find_model_figure(m.kind == ModelKind::Cpu ? "cpuSingle" : "fp32");
    out += fmt::format(
        "<tr class=\"model\"><td class=\"model\">{}</td><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
        "</tr>\n",
        model_link(m.kind, m.name), kind_word(m.kind), m.machines,
        m.median ? fmt::format("{} {}", figure_text(m.median, f->unit), escape(f->label)) : figure_text(m.median));
  }
  out += "</tbody></table>\n<p>";
  const std::string q = url_component(page.query);
  if (page.page > 1) out += fmt::format("<a href=\"/search?q={}&amp;page={}\">Previous</a> ", q, page.page - 1);
  if (page.more) out += fmt::format("<a href=\"/search?q={}&amp;page={}\">Next</a>", q, page.page + 1);
  return out + "</p>\n" + tail();
}

std::vector<HistogramBar> histogram_bars(const std::vector<browse::BucketCount>& buckets, std::optional<double> marked,
                                         size_t max_bars) {
  std::vector<HistogramBar> bars;
  if (buckets.empty() || max_bars == 0) return bars;
  const int64_t first = buckets.front().bucket, last = buckets.back().bucket;
  const int64_t span = last - first + 1;
  const int64_t width = (span + static_cast<int64_t>(max_bars) - 1) / static_cast<int64_t>(max_bars);
  const int64_t count = (span + width - 1) / width;
  const std::optional<int64_t> marked_bucket = marked ? std::optional(sql::rank_bucket(*marked).bucket) : std::nullopt;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t lo = first + i * width, hi = lo + width - 1;
    bars.push_back({sql::bucket_bounds(lo).low, sql::bucket_bounds(hi).high, 0,
                    marked_bucket && *marked_bucket >= lo && *marked_bucket <= hi});
  }
  for (const browse::BucketCount& b : buckets)
    bars[static_cast<size_t>((b.bucket - first) / width)].count += b.machines;
  return bars;
}

std::string render_model_page(const ModelView& view) {
  const browse::ModelPage& m = view.model;
  std::string out = head(fmt::format("{} results", m.name));
  out += fmt::format("<h1>{}</h1>\n", escape(m.name));
  out += navigation();
  out += fmt::format("<p class=\"subtitle\">{} · {} machine{}</p>\n", kind_word(m.kind) == "GPU" ? "GPU" : "Processor",
                     m.machines, m.machines == 1 ? "" : "s");
  out +=
      "<p class=\"note\">Each machine counts once, by its most recent visible run; unverified runs are left "
      "out.</p>\n";
  for (const browse::Distribution& d : m.figures) {
    const ModelFigure* f = find_model_figure(d.score);
    if (!f) continue;
    std::optional<double> mine;
    for (const auto& [name, value] : view.viewer_scores) {
      if (name == d.score) mine = value;
    }
    out += fmt::format("<h2>{}</h2>\n", escape(f->label));
    std::string percentiles;
    for (const auto& [p, v] : d.percentiles) {
      percentiles +=
          fmt::format("<div class=\"tile\"><div class=\"caption\">{}</div><div class=\"value\">{}</div></div>",
                      p == 50 ? std::string("median") : fmt::format("{}th percentile", p), figure_text(v, f->unit));
    }
    if (mine) {
      percentiles += fmt::format(
          "<div class=\"tile\"><div class=\"caption\">your run</div>"
          "<div class=\"value warn\">{}</div></div>",
          figure_text(mine, f->unit));
    }
    out += fmt::format("<div class=\"tiles\">{}</div>\n", percentiles);
    out += fmt::format("<p class=\"note\">{} machine{}</p>\n", d.machines, d.machines == 1 ? "" : "s");
    const std::vector<HistogramBar> bars = histogram_bars(d.buckets, mine);
    out += svg_histogram({.title = fmt::format("{} of {} machines with {}", f->label, d.machines, m.name),
                          .x_label = std::string(f->unit),
                          .bars = bars,
                          .marked_label = "your run"});
    out += "\n";
    if (mine && std::none_of(bars.begin(), bars.end(), [](const HistogramBar& b) { return b.marked; })) {
      out += fmt::format("<p class=\"note\">Your run, at {}, lies outside the range of these machines.</p>\n",
                         figure_text(mine, f->unit));
    }
  }
  out += "<h2>Latest runs</h2>\n";
  out += run_table(view.latest);
  return out + tail();
}

std::string render_top_page(const TopPage& page) {
  const ModelFigure& f = *page.figure;
  std::string out = head(fmt::format("Top {}", f.label));
  out += fmt::format("<h1>Top {}</h1>\n", escape(f.label));
  out += navigation();
  out += fmt::format(
      "<p class=\"note\">{} models ranked by the median of their machines, each machine counted once by its most "
      "recent visible run; only models with at least {} machines.</p>\n",
      kind_word(f.kind) == "GPU" ? "GPU" : "Processor", browse::kLeaderboardMachines);
  if (page.rows.empty()) {
    out += fmt::format("<p class=\"note\">No model has {} machines with this figure yet.</p>\n",
                       browse::kLeaderboardMachines);
    return out + tail();
  }
  out += fmt::format(
      "<table class=\"top\"><thead><tr><th class=\"num\">#</th><th>Model</th><th class=\"num\">Median {}</th>"
      "<th class=\"num\">Machines</th></tr></thead><tbody>\n",
      escape(f.unit));
  size_t rank = page.first_rank;
  for (const browse::LeaderRow& r : page.rows) {
    out += fmt::format(
        "<tr class=\"leader\"><td class=\"num\">{}</td><td class=\"model\">{}</td><td class=\"num\">{}"
        "</td><td class=\"num\">{}</td></tr>\n",
        rank++, model_link(f.kind, r.model), figure_text(r.median), r.machines);
  }
  out += "</tbody></table>\n<p>";
  if (page.page > 1) out += fmt::format("<a href=\"/top/{}?page={}\">Previous</a> ", f.score, page.page - 1);
  if (page.more) out += fmt::format("<a href=\"/top/{}?page={}\">Next</a>", f.score, page.page + 1);
  return out + "</p>\n" + tail();
}

Json runs_json(const FrontPage& page) {
  Json runs = Json::array();
  for (const browse::RunRow& r : page.runs) runs.push(run_json(r));
  return Json::object()
      .add("runs", std::move(runs))
      .add("next", page.older ? Json::string(fmt::format("/api/v1/runs?before={}", *page.older)) : Json());
}

Json model_json(const browse::ModelPage& m, const std::vector<browse::RunRow>& latest) {
  Json figures = Json::object();
  for (const browse::Distribution& d : m.figures) {
    Json percentiles = Json::object();
    for (const auto& [p, v] : d.percentiles) percentiles.add(fmt::format("p{}", p), Json::number(v));
    Json buckets = Json::array();
    for (const HistogramBar& b : histogram_bars(d.buckets, std::nullopt)) {
      buckets.push(Json::object()
                       .add("low", Json::number(b.low))
                       .add("high", Json::number(b.high))
                       .add("machines", Json::integer(b.count)));
    }
    const ModelFigure* f = find_model_figure(d.score);
    figures.add(d.score, Json::object()
                             .add("unit", Json::string(f ? f->unit : ""))
                             .add("machines", Json::integer(d.machines))
                             .add("percentiles", std::move(percentiles))
                             .add("histogram", std::move(buckets)));
  }
  Json runs = Json::array();
  for (const browse::RunRow& r : latest) runs.push(run_json(r));
  return Json::object()
      .add("kind", Json::string(kind_path(m.kind)))
      .add("name", Json::string(m.name))
      .add("machines", Json::integer(m.machines))
      .add("figures", std::move(figures))
      .add("latestRuns", std::move(runs));
}

Json top_json(const TopPage& page) {
  Json rows = Json::array();
  size_t rank = page.first_rank;
  for (const browse::LeaderRow& r : page.rows) {
    rows.push(Json::object()
                  .add("rank", Json::integer(rank++))
                  .add("model", Json::string(r.model))
                  .add("median", Json::number(r.median))
                  .add("machines", Json::integer(r.machines)));
  }
  return Json::object()
      .add("figure", Json::string(page.figure->score))
      .add("kind", Json::string(kind_path(page.figure->kind)))
      .add("unit", Json::string(page.figure->unit))
      .add("minimumMachines", Json::integer(browse::kLeaderboardMachines))
      .add("models", std::move(rows))
      .add("next",
           page.more ? Json::string(fmt::format("/api/v1/top/{}?page={}", page.figure->score, page.page + 1)) : Json());
}

}  // namespace hv::server
