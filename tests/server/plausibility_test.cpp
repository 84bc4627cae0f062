#include "server/plausibility.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/report_fixture.h"
#include "core/json_reader.h"
#include "upload/payload_document.h"
#include "upload/upload_payload.h"

namespace hv::server {
namespace {

UploadPayload honest_payload() {
  return build_upload_payload(testing::sample_facts(), testing::full_report(),
                              {"00112233445566778899aabbccddeeff", "ab", 1});
}

RunView view_of(const UploadPayload& p) { return read_run_view(parse_json(encode_upload_payload(p)).value()); }

TEST(Consistency, HonestRunsPass) {
  RunReport bare = testing::full_report();
  bare.gpu.reset();
  bare.fps.reset();
  const UploadPayload without_gpu =
      build_upload_payload(testing::sample_facts(), bare, {"00112233445566778899aabbccddeeff", "ab", 1});
  for (const UploadPayload& p : {honest_payload(), without_gpu}) {
    EXPECT_EQ(inconsistency(view_of(p)), std::nullopt) << inconsistency(view_of(p)).value_or("");
  }
}

// Each doctored copy of an honest run is caught, and the reason names the
// figure that disagrees.
TEST(Consistency, EachDoctoredFigureIsCaught) {
  const struct {
    const char* edit;
    std::function<void(UploadPayload&)> doctor;
    const char* reason;  // its start
  } cases[] = {
      {"speed-up not multi / single", [](UploadPayload& p) { p.scores.cpuScale *= 2; }, "`scores.cpuScale` is"},
      {"all-core rate beyond the cores",
       [](UploadPayload& p) {
         p.scores.cpuMulti = p.scores.cpuSingle * static_cast<double>(p.cores) * 2;
         p.scores.cpuScale = p.scores.cpuMulti / p.scores.cpuSingle;
         p.kernelStats["cpuMulti"].median = p.scores.cpuMulti;
       },
       "`scores.cpuMulti` ("},
      {"sustained score not the sustained figure", [](UploadPayload& p) { p.scores.cpuMultiSustained += 100; },
       "`scores.cpuMultiSustained` is"},
      {"pack score not the pack figure", [](UploadPayload& p) { p.scores.cpuAesGBs += 5; }, "`scores.cpuAesGBs` is"},
      {"latency score not the ladder", [](UploadPayload& p) { p.scores.memoryLatencyL1Ns /= 3; },
       "`scores.memoryLatencyL1Ns` is"},
      {"disk score not the disk figure", [](UploadPayload& p) { p.scores.disk4kReadQ32Iops += 1000; },
       "`scores.disk4kReadQ32Iops` is"},
      {"sequential score not the disk write", [](UploadPayload& p) { p.scores.diskSequentialWriteMBs += 1; },
       "`scores.diskSequentialWriteMBs` is"},
      {"FPS score not the scene", [](UploadPayload& p) { *p.scores.fpsInstancingAvg *= 2; },
       "`scores.fpsInstancingAvg` is"},
      {"per-resolution entry not the scene", [](UploadPayload& p) { p.scores.perResolution.rbegin()->second += 9; },
       "`scores.fps"},
      {"kernel statistic not its figure",
       [](UploadPayload& p) {
         p.kernelStats["gpuFp32"] = {p.scores.fp32 * 3, 1, 1, false};
       },
       "`kernelStats.gpuFp32.median` gives"},
      {"single-core rate without its kernel",
       [](UploadPayload& p) {
         p.scores.cpuSingle *= 3;
         p.scores.cpuScale = p.scores.cpuMulti / p.scores.cpuSingle;
       },
       "`kernelStats.cpuSingle.median` gives"},
  };
  for (const auto& c : cases) {
    UploadPayload p = honest_payload();
    c.doctor(p);
    const std::optional<std::string> why = inconsistency(view_of(p));
    ASSERT_TRUE(why) << c.edit;
    EXPECT_TRUE(why->starts_with(c.reason)) << c.edit << ": " << *why;
  }
}

TEST(PeerCheck, HoldsBackOnlyFarAboveAModelWithEnoughMachines) {
  RunSummary run;
  run.scores = {{"cpuSingle", 100}, {"ramRead", 50}};
  const struct {
    const char* what;
    std::vector<browse::PeerFigure> peers;
    bool held;
  } cases[] = {
      {"no peers", {}, false},
      {"within the factor", {{"cpuSingle", 5, 70}}, false},
      {"just at the factor", {{"cpuSingle", 5, 100 / kPeerFactor}}, false},
      {"beyond it", {{"cpuSingle", 5, 60}}, true},
      {"beyond it, too few machines", {{"cpuSingle", 4, 10}}, false},
      {"another figure beyond", {{"cpuSingle", 9, 99}, {"ramRead", 9, 20}}, true},
      {"a figure the run lacks", {{"cpuMulti", 9, 1}}, false},
  };
  for (const auto& c : cases) {
    const auto why = peer_outlier(run, ModelKind::Cpu, c.peers);
    EXPECT_EQ(why.has_value(), c.held) << c.what << ": " << why.value_or("");
  }
  EXPECT_EQ(peer_outlier(run, ModelKind::Cpu, {{"cpuSingle", 7, 60}}).value(),
            "CPU single 100.000 Mwork/s is more than 1.5 times the 99th percentile (60.000) of the 7 machines with "
            "this processor");
}

}  // namespace
}  // namespace hv::server
