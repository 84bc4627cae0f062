// Two stored runs side by side: the route's answers for unknown, hidden and
// unreadable runs, and the verdicts drawn from stored uploads.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "app/report_fixture.h"
#include "core/json_reader.h"
#include "core/product.h"
#include "server/routes.h"
#include "upload/payload_document.h"

namespace hv::server {
namespace {

// The same identity goes into the full payload and the other machine's, so a test that needs two
// machines changes the chip and not these ids.
const PayloadIdentity kIdentity{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 1700000000};

// Builds a new payload on each call, so a test can alter its copy without touching the run it is
// compared with.
UploadPayload full_payload() { return build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity); }

// Runs by id; nothing else of a store is asked for by these pages.
class RunsOnly : public Store {
 public:
  // The transparent comparator lets find_run search by string_view without building a std::string.
  std::map<std::string, RunRecord, std::less<>> runs;
  // While set, find_run reports an error even for ids that are stored.
  bool failing = false;

  void add(std::string id, const UploadPayload& payload, std::string_view test_version = kTestVersion,
           bool hidden = false) {
    add_text(std::move(id), encode_upload_payload(payload), test_version, hidden);
  }
  void add_text(std::string id, std::string payload, std::string_view test_version = kTestVersion,
                bool hidden = false) {
    RunRecord r{.id = id,
                .machine_id = "m-" + id,
                .test_version = std::string(test_version),
                .received_at = 1700000000,
                .payload = payload};
    r.hidden = hidden;
    runs.insert_or_assign(id, std::move(r));
  }

  std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) override {
    if (failing) return std::unexpected("the database went away");
    auto it = runs.find(id);
    return it == runs.end() ? std::optional<RunRecord>() : std::optional(it->second);
  }
  std::expected<SeedIssue, std::string> issue_seed(const SeedRecord&, int64_t, size_t) override { return none(); }
  std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view) override { return none(); }
  std::expected<RunStore, std::string> store_run(const RunRecord&) override { return none(); }
  std::expected<std::vector<Standing>, std::string> standings(std::string_view) override { return none(); }
  std::expected<std::vector<MachineRun>, std::string> machine_runs(std::string_view, std::string_view,
                                                                   size_t) override {
    return none();
  }
  // Each test set's medians, as the store would give them, and the machine
  // the last request left out of them.
  std::map<std::string, std::vector<FigureMedian>, std::less<>> medians_of;
  std::string left_out;
  std::expected<std::vector<FigureMedian>, std::string> medians(std::string_view test_version,
                                                                std::string_view except_machine_id) override {
    if (failing) return std::unexpected("the database went away");
    left_out = except_machine_id;
    auto it = medians_of.find(test_version);
    return it == medians_of.end() ? std::vector<FigureMedian>{} : it->second;
  }
  std::expected<RunChange, std::string> hide_run(std::string_view) override { return none(); }
  std::expected<RunChange, std::string> delete_run(std::string_view) override { return none(); }
  std::expected<std::vector<RunListing>, std::string> list_runs() override { return none(); }

 private:
  // An unexpected<std::string> converts to std::expected of any value type with that error, so one
  // helper serves all these return types.
  static std::unexpected<std::string> none() { return std::unexpected<std::string>("not kept by this test store"); }
};

class ComparePageTest : public ::testing::Test {
 protected:
  Reply get(std::string_view path, std::string_view method = "GET") {
    return routes_.handle({.method = method, .path = path, .address = "192.0.2.1", .body = "", .signature = ""});
  }
  // The verdict cell of the row whose label cell is exactly `label`.
  static std::string verdict_of(const std::string& page, std::string_view label) {
    // The closing tag is part of the search, so a longer label that starts with the same words
    // does not match.
    const size_t row = page.find(fmt::format("<tr><td>{}</td>", label));
    if (row == std::string::npos) return "no row";
    const size_t end = page.find("</tr>", row);
    // Searching backwards from the row's end finds its last cell with a class, so the verdict has
    // to stay the last such cell. The text returned includes the closing td tag.
    const size_t cell = page.rfind("<td class=\"", end);
    return page.substr(cell, end - cell);
  }

  RunsOnly store_;
  ResultsService service_{store_, std::string(48, 'k'), "https://results.example"};
  Metrics metrics_;
  Routes routes_{service_, RouteLimits{}, metrics_};
};

// Moves on one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ComparePageTest, AnswersForEachKindOfAddress) {
  store_.add("old1", full_payload());
  store_.add("new2", full_payload());
  store_.add("gone", full_payload(), kTestVersion, true);
  // The closing brace is missing, so the run is found but its payload cannot be read, which must
  // give 500 and not 404.
  store_.add_text("torn", R"({"chip": "x")");
  // The first run is judged before the second: /compare/nope/gone reports the unknown first
  // address, not the withdrawn second run. The HEAD row expects the table too, since the routes
  // leave the body in the reply.
  const struct {
    std::string_view path;
    std::string_view method;
    int status;
    std::string_view says;
  } cases[] = {
      {"/compare/old1/new2", "GET", 200, "<title>Zembrik Benchmark runs old1 and new2</title>"},
      {"/compare/old1/old1", "GET", 200, "<a href=\"/runs/old1\">old1</a>"},
      {"/compare/old1/new2", "HEAD", 200, "<table>"},
      {"/compare/old1/nope", "GET", 404, "No stored run has the second address."},
      {"/compare/nope/gone", "GET", 404, "No stored run has the first address."},
      {"/compare/old1/gone", "GET", 410, "The second run was withdrawn from the results."},
      {"/compare/gone/old1", "GET", 410, "The first run was withdrawn from the results."},
      {"/compare/old1/torn", "GET", 500, "The stored second run could not be read."},
      // Ids of a form the server never issues are not looked up.
      {"/compare/old1/a%3Cb", "GET", 404, "No stored run has the second address."},
      {"/compare/old1/<b>", "GET", 404, "No stored run has the second address."},
      {"/compare/old1", "GET", 404, "there is nothing at this address"},
      {"/compare/old1/", "GET", 404, "there is nothing at this address"},
      {"/compare//new2", "GET", 404, "there is nothing at this address"},
      {"/compare/old1/new2/x", "GET", 404, "there is nothing at this address"},
      {"/compare/", "GET", 404, "there is nothing at this address"},
      {"/compare/old1/new2", "POST", 405, "this address answers GET only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    const Reply reply = get(c.path, c.method);
    EXPECT_EQ(reply.status, c.status);
    // A browser reads every answer under /compare/, refusals included.
    EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body.substr(0, 600);
  }
  // Both runs asked for next are stored, so the 503 can only come from the store's error.
  store_.failing = true;
  EXPECT_EQ(get("/compare/old1/new2").status, 503);
}

TEST_F(ComparePageTest, OnlyTheFigureThatMovedPastItsBandGetsAVerdict) {
  UploadPayload slower = full_payload();
  slower.scores.cpuSingle *= 0.8;
  UploadPayload faster_by_a_hair = full_payload();
  faster_by_a_hair.scores.cpuSingle *= 1.01;
  store_.add("base", full_payload());
  store_.add("slower", slower);
  store_.add("hair", faster_by_a_hair);

  const std::string same = get("/compare/base/base").body;
  EXPECT_EQ(count(same, "class=\"better\""), 0u);
  EXPECT_EQ(count(same, "class=\"worse\""), 0u);
  // Every figure the run measured compares, and a run against itself moves none.
  EXPECT_GT(count(same, "within noise (band"), 20u);
  EXPECT_EQ(count(same, "within noise (band") + count(same, "not comparable: both runs:"), count(same, "<tr><td>"));

  const std::string worse = get("/compare/base/slower").body;
  EXPECT_EQ(count(worse, "class=\"worse\""), 1u);
  EXPECT_EQ(count(worse, "class=\"better\""), 0u);
  EXPECT_EQ(verdict_of(worse, "CPU single"), "<td class=\"worse\">worse</td>");
  EXPECT_NE(worse.find("-20.0%"), std::string::npos);
  // Read the other way round, the same change is better.
  EXPECT_EQ(verdict_of(get("/compare/slower/base").body, "CPU single"), "<td class=\"better\">better</td>");
  // One percent is inside the CPU's floor.
  EXPECT_EQ(verdict_of(get("/compare/base/hair").body, "CPU single").rfind("<td class=\"noise\">within noise", 0), 0u);
}

TEST_F(ComparePageTest, RunsThatCannotBeComparedSaySo) {
  // The bare report supplies no GPU or disk figures, and the markup in the chip name tests the
  // escaping further down.
  UploadPayload other_machine = build_upload_payload(testing::sample_facts(), testing::bare_report(), kIdentity);
  other_machine.chip = "Other <b>chip</b>";
  store_.add("full", full_payload());
  store_.add("bare", other_machine);
  // Only the test version differs from "full", so even equal figures must get no verdict.
  store_.add("older", full_payload(), "0.9");

  const std::string versions = get("/compare/older/full").body;
  EXPECT_EQ(count(versions, "class=\"better\"") + count(versions, "class=\"worse\"") +
                count(versions, "within noise ("),
            0u);
  EXPECT_NE(verdict_of(versions, "CPU single").find(fmt::format("not comparable: test version 0.9 against {}",
                                                                kTestVersion)),
            std::string::npos);

  // The bare run is second in the address, so its gaps are put down to the new run.
  const std::string absent = get("/compare/full/bare").body;
  EXPECT_EQ(verdict_of(absent, "GPU FP32"), "<td class=\"na\">not comparable: new run: GPU unavailable</td>");
  EXPECT_EQ(verdict_of(absent, "Disk read"), "<td class=\"na\">not comparable: new run: disk unavailable</td>");
  // Both machines head the page when they differ, as text.
  EXPECT_NE(absent.find("<dt>Old machine</dt>"), std::string::npos);
  EXPECT_NE(absent.find("<dt>New machine</dt><dd>Other &lt;b&gt;chip&lt;/b&gt; /"), std::string::npos);
  // Searches the whole page, so an unescaped chip name outside the heading fails as well.
  EXPECT_EQ(absent.find("<b>chip"), std::string::npos);
}

}  // namespace
}  // namespace hv::server

namespace hv::server {
namespace {

TEST_F(ComparePageTest, ARunAgainstTheMedianOfItsTestSet) {
  const UploadPayload payload = full_payload();
  store_.add("run1", payload);
  store_.add("gone", payload, kTestVersion, true);
  store_.add("older", payload, "0.9");
  store_.add("lonely", payload, "0.8");
  // The run is 20% below the median single-core rate and level with the
  // median read rate; test set 0.9 has medians far from both.
  store_.medians_of[std::string(kTestVersion)] = {{"cpuSingle", payload.scores.cpuSingle * 1.25, 7},
                                                  {"ramRead", payload.scores.ramRead, 5}};
  store_.medians_of["0.9"] = {{"cpuSingle", payload.scores.cpuSingle * 1000, 1},
                              {"ramRead", payload.scores.ramRead / 1000, 1}};

  const Reply found = get("/compare/median/run1");
  ASSERT_EQ(found.status, 200) << found.body.substr(0, 600);
  const std::string& page = found.body;
  EXPECT_EQ(store_.left_out, "m-run1") << "the run's machine is left out of the medians";
  EXPECT_NE(
      page.find("<title>Zembrik Benchmark run run1 and the median of the other machines of its test set</title>"),
      std::string::npos);
  EXPECT_NE(page.find(fmt::format("<dt>Old</dt><dd>median of 7 other machines of test set {}</dd>", kTestVersion)),
            std::string::npos);
  EXPECT_NE(page.find("this run's machine is left out"), std::string::npos);
  EXPECT_EQ(verdict_of(page, "CPU single"), "<td class=\"worse\">worse</td>");
  EXPECT_NE(page.find("-20.0%"), std::string::npos);
  // With no spread on either side, the band is the floor of the kind.
  EXPECT_EQ(verdict_of(page, "RAM read"), "<td class=\"noise\">within noise (band 24.0%)</td>");
  EXPECT_EQ(verdict_of(page, "CPU all"), "<td class=\"na\">not comparable: old run: no stored run measured it</td>");
  // Only the ranked figures have a median: the others are left out and the
  // page says so once.
  EXPECT_EQ(count(page, "<tr><td>"), 10u);
  EXPECT_EQ(page.find("Cache "), std::string::npos);
  EXPECT_EQ(page.find("Rendered FPS"), std::string::npos);
  EXPECT_EQ(count(page, "the other figures are left out"), 1u);
  EXPECT_EQ(page.find("/runs/median"), std::string::npos);

  // A run of test set 0.9 is set against 0.9's medians only.
  const std::string older = get("/compare/median/older").body;
  EXPECT_EQ(verdict_of(older, "CPU single"), "<td class=\"worse\">worse</td>");
  EXPECT_NE(older.find("-99.9%"), std::string::npos);
  EXPECT_EQ(verdict_of(older, "RAM read"), "<td class=\"better\">better</td>");
  EXPECT_NE(older.find("<dt>Old</dt><dd>median of 1 other machine of test set 0.9</dd>"), std::string::npos);
  // With no other machine there is no median, and every figure says so.
  const std::string lonely = get("/compare/median/lonely").body;
  EXPECT_NE(lonely.find("<dt>Old</dt><dd>no other machine of test set 0.8 so far</dd>"), std::string::npos);
  EXPECT_EQ(verdict_of(lonely, "CPU single"),
            "<td class=\"na\">not comparable: old run: no stored run measured it</td>");

  const struct {
    std::string_view path;
    std::string_view method;
    int status;
    std::string_view says;
  } refusals[] = {
      {"/compare/median/nope", "GET", 404, "No stored run has the address."},
      {"/compare/median/gone", "GET", 410, "The run was withdrawn from the results."},
      {"/compare/median/<b>", "GET", 404, "No stored run has the address."},
      {"/compare/median/median", "GET", 404, "No stored run has the address."},
      {"/compare/median/", "GET", 404, "there is nothing at this address"},
      {"/compare/median/run1/x", "GET", 404, "there is nothing at this address"},
      {"/compare/median/run1", "POST", 405, "this address answers GET only"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    const Reply reply = get(c.path, c.method);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body.substr(0, 600);
  }
  store_.failing = true;
  EXPECT_EQ(get("/compare/median/run1").status, 503);
}

}  // namespace
}  // namespace hv::server
