#include "server/stored_figures.h"

#include <gtest/gtest.h>

#include <map>

#include "app/report_fixture.h"
#include "core/json_reader.h"
#include "server/upload_document.h"
#include "session/run_document.h"
#include "upload/payload_document.h"

namespace hv::server {
namespace {

const PayloadIdentity kIdentity{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 1700000000};

// The server's comparison covers the figures of a run document under the same
// names, kinds and directions, so a stored run and a kept run say the same.
TEST(StoredRunFigures, MatchTheRunDocumentsFigures) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full run" : "bare run");
    const RunReport report = full ? testing::full_report() : testing::bare_report();
    auto from_document = read_run_figures(run_document_text(testing::sample_facts(), report));
    ASSERT_TRUE(from_document) << from_document.error();
    auto upload = parse_json(encode_upload_payload(build_upload_payload(testing::sample_facts(), report, kIdentity)));
    ASSERT_TRUE(upload) << upload.error();
    const RunFigures stored = stored_run_figures(read_run_view(*upload));

    std::map<std::string, const Figure*> by_key;
    for (const Figure& f : stored.figures) by_key.emplace(f.key, &f);
    for (const Figure& d : from_document->figures) {
      SCOPED_TRACE(d.key);
      auto it = by_key.find(d.key);
      // The upload carries the prefill of the headline prompt only, and
      // neither the burst disk write nor the GPU section's own transfer and
      // texture fill (it has the transfer test's).
      if (d.key.starts_with("llm.prefill_") && d.key != "llm.prefill_4096") continue;
      if (d.key == "disk.write" || d.key == "gpu.texture_fill_gpixs") continue;
      ASSERT_NE(it, by_key.end());
      const Figure& s = *it->second;
      EXPECT_EQ(s.label, d.label);
      EXPECT_EQ(s.unit, d.unit);
      EXPECT_EQ(s.better, d.better);
      EXPECT_EQ(s.kind, d.kind);
      EXPECT_EQ(s.value.has_value(), d.value.has_value()) << (s.value ? "" : s.unavailable);
      if (d.value && s.value) {
        EXPECT_NEAR(*s.value / *d.value, 1.0, 1e-3);  // the upload rounds its figures
      }
      by_key.erase(it);
    }
    for (const auto& [key, f] : by_key) ADD_FAILURE() << "not in the run document: " << key;
    EXPECT_TRUE(stored.machine.same_machine(from_document->machine));
  }
}

// The median page sets a figure against the median of the score it is read
// from: each ranked figure must carry exactly that score's value.
TEST(StoredRunFigures, RankedFiguresCarryTheirScores) {
  const UploadPayload payload = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  auto upload = read_upload_document(encode_upload_payload(payload));
  ASSERT_TRUE(upload) << upload.error();
  std::map<std::string, double> scores(upload->summary.headline.begin(), upload->summary.headline.end());
  size_t ranked = 0;
  for (const Figure& f : stored_run_figures(read_run_view(upload->document)).figures) {
    const std::optional<std::string_view> score = ranked_score_of(f.key);
    if (!score) continue;
    ++ranked;
    SCOPED_TRACE(f.key);
    ASSERT_TRUE(scores.count(std::string(*score)));
    ASSERT_TRUE(f.value);
    EXPECT_EQ(*f.value, scores[std::string(*score)]);
  }
  EXPECT_EQ(ranked, 10u);
  EXPECT_FALSE(ranked_score_of("cache_latency.4096"));
}

}  // namespace
}  // namespace hv::server
