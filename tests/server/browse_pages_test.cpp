#include "server/browse_pages.h"

#include <gtest/gtest.h>

#include <cmath>

#include "server/store.h"

namespace hv::server {
namespace {

size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Histogram, BarsCoverTheBucketsAndMarkTheViewersValue) {
  const int64_t b1 = sql::rank_bucket(1.0).bucket;  // 1.0 opens a bucket: 64 to a doubling
  const struct {
    const char* what;
    std::vector<browse::BucketCount> buckets;
    std::optional<double> marked;
    size_t max_bars;
    std::vector<uint64_t> counts;
    std::optional<size_t> marked_bar;
  } cases[] = {
      {"one bucket", {{b1, 3}}, std::nullopt, 24, {3}, std::nullopt},
      {"gaps stay as empty bars", {{b1, 1}, {b1 + 3, 2}}, 1.0, 24, {1, 0, 0, 2}, 0},
      {"merged to the bar limit", {{b1, 1}, {b1 + 1, 1}, {b1 + 4, 5}}, std::ldexp(1 + 4.0 / 64, 0), 2, {2, 5}, 1},
      {"a value outside every bar", {{b1, 1}}, 1e6, 24, {1}, std::nullopt},
      {"nothing", {}, std::nullopt, 24, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::vector<HistogramBar> bars = histogram_bars(c.buckets, c.marked, c.max_bars);
    std::vector<uint64_t> counts;
    std::optional<size_t> marked;
    for (size_t i = 0; i < bars.size(); ++i) {
      counts.push_back(bars[i].count);
      if (bars[i].marked) marked = i;
      if (i > 0) {
        EXPECT_EQ(bars[i].low, bars[i - 1].high) << c.what;
      }
    }
    EXPECT_EQ(counts, c.counts) << c.what;
    EXPECT_EQ(marked, c.marked_bar) << c.what;
  }
  const std::vector<HistogramBar> one = histogram_bars({{b1, 3}}, std::nullopt);
  EXPECT_EQ(one[0].low, 1.0);
  EXPECT_EQ(one[0].high, 1 + 1.0 / 64);
}

TEST(Histogram, DrawsOneRectanglePerBarAndEscapesItsTexts) {
  const std::string svg = svg_histogram({.title = "<b>CPU</b>",
                                         .x_label = "Mwork/s",
                                         .bars = {{1, 2, 1, false}, {2, 4, 3, true}, {4, 8, 0, false}},
                                         .marked_label = "your run"});
  EXPECT_EQ(count(svg, "<rect class=\"bar\""), 2u);
  EXPECT_EQ(count(svg, "<rect class=\"bar marked\""), 1u);
  EXPECT_NE(svg.find("aria-label=\"&lt;b&gt;CPU&lt;/b&gt;\""), std::string::npos);
  EXPECT_NE(svg.find(">your run</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>2 to 4: 3 machines</title>"), std::string::npos) << svg;
  EXPECT_EQ(svg_histogram({}), "<p class=\"note\">No machines to draw.</p>");
}

browse::RunRow hostile_row() {
  return {.id = "r1",
          .received_at = 1'700'000'000,
          .cpu_model = "<script>alert(1)</script> & \"Co\"",
          .gpu_model = "GPU/with slash",
          .os = "Linux <6>",
          .cpu_single = 51.25,
          .cpu_multi = 1024,
          .ram_read = std::nullopt,
          .disk_read = 3100.6,
          .fp32 = std::nullopt,
          .unverified = true};
}

TEST(BrowsePages, TheFrontPageListsRunsEscapedAndLabelled) {
  const std::string page = render_front_page({{hostile_row()}, "r1"});
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Co&quot;"), std::string::npos);
  EXPECT_NE(page.find("href=\"/cpu/%3Cscript%3Ealert%281%29%3C%2Fscript%3E%20%26%20%22Co%22?run=r1\""),
            std::string::npos);
  EXPECT_NE(page.find("href=\"/gpu/GPU%2Fwith%20slash?run=r1\""), std::string::npos);
  EXPECT_NE(page.find("<td class=\"num\">51.2</td><td class=\"num\">1024</td><td class=\"num\"><span class=\"na\">"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"/runs/r1\">2023-11-14T22:13:20Z</a> <span class=\"unverified\">unverified</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"/?before=r1\">Older runs</a>"), std::string::npos);
  EXPECT_NE(page.find("count each machine once"), std::string::npos);
  EXPECT_NE(render_front_page({}).find("No runs are stored yet."), std::string::npos);
}

TEST(BrowsePages, ASearchThatMatchesNothingSaysSo) {
  const std::string none = render_search_page({.query = "<i>nothing</i>", .models = {}, .page = 1, .more = false});
  EXPECT_NE(none.find("No processor or GPU model matches \"&lt;i&gt;nothing&lt;/i&gt;\"."), std::string::npos);
  EXPECT_NE(none.find("value=\"&lt;i&gt;nothing&lt;/i&gt;\""), std::string::npos);
  const std::string some =
      render_search_page({.query = "ryzen",
                          .models = {{ModelKind::Cpu, "AMD Ryzen 9", 7, 51.5}, {ModelKind::Gpu, "Radeon", 2, {}}},
                          .page = 2,
                          .more = true});
  EXPECT_EQ(count(some, "<tr class=\"model\">"), 2u);
  EXPECT_NE(some.find("<a href=\"/cpu/AMD%20Ryzen%209\">AMD Ryzen 9</a></td><td>processor</td><td class=\"num\">7</td>"
                      "<td class=\"num\">51.5 Mwork/s CPU single</td>"),
            std::string::npos);
  EXPECT_NE(some.find("<a href=\"/search?q=ryzen&amp;page=1\">Previous</a> <a href=\"/search?q=ryzen&amp;page=3\">"
                      "Next</a>"),
            std::string::npos);
}

TEST(BrowsePages, AModelPageMarksTheViewersRunOrSaysItLiesOutside) {
  const int64_t b = sql::rank_bucket(50.0).bucket;
  browse::ModelPage model{ModelKind::Cpu,
                          "Zen <4>",
                          3,
                          {{"cpuSingle", 3, {{10, 50}, {25, 50}, {50, 50}, {75, 51}, {90, 51}}, {{b, 2}, {b + 1, 1}}}}};
  const auto page = [&](double mine) {
    return render_model_page(
        {.model = model, .latest = {hostile_row()}, .viewer_run = "r1", .viewer_scores = {{"cpuSingle", mine}}});
  };
  const std::string inside = page(50.2);
  EXPECT_NE(inside.find("<h1>Zen &lt;4&gt;</h1>"), std::string::npos);
  EXPECT_NE(inside.find("Processor · 3 machines"), std::string::npos);
  EXPECT_EQ(count(inside, "<rect class=\"bar marked\""), 1u);
  EXPECT_EQ(inside.find("lies outside"), std::string::npos);
  EXPECT_NE(inside.find("<div class=\"caption\">median</div><div class=\"value\">50.0 Mwork/s</div>"),
            std::string::npos);
  const std::string outside = page(900);
  EXPECT_EQ(count(outside, "<rect class=\"bar marked\""), 0u);
  EXPECT_NE(outside.find("Your run, at 900 Mwork/s, lies outside the range of these machines."), std::string::npos);
}

TEST(BrowsePages, ALeaderboardRanksFromItsPage) {
  TopPage top{.figure = find_model_figure("cpuSingle"),
              .rows = {{"Fast", 90, 4}, {"Slow", 40, 3}},
              .page = 2,
              .more = false,
              .first_rank = 51};
  const std::string page = render_top_page(top);
  EXPECT_NE(page.find("<tr class=\"leader\"><td class=\"num\">51</td><td class=\"model\"><a href=\"/cpu/Fast\">Fast</a>"
                      "</td><td class=\"num\">90.0</td><td class=\"num\">4</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("only models with at least 3 machines"), std::string::npos);
  EXPECT_EQ(to_compact_json(top_json(top)),
            "{\"figure\":\"cpuSingle\",\"kind\":\"cpu\",\"unit\":\"Mwork/s\",\"minimumMachines\":3,\"models\":["
            "{\"rank\":51,\"model\":\"Fast\",\"median\":90.0,\"machines\":4},"
            "{\"rank\":52,\"model\":\"Slow\",\"median\":40.0,\"machines\":3}],\"next\":null}");
}

}  // namespace
}  // namespace hv::server
