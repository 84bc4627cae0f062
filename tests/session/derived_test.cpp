/*
 * Checks the figures derived from finished results, with inputs small enough to work out by hand.
 * Much of it is about edges: too few samples, zero divisors, unknown memory size and missing
 * bandwidth must give a defined value or an empty table.
 */
#include "session/derived.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

TEST(Derived, CpuDrift) {
  struct Case {
    std::vector<double> samples;
    double drift;
  };
  // Drift is the loss from the first pass to the last in percent of the first: (100 - 96) / 100
  // gives 4. The middle pass has no influence.
  const Case cases[] = {
      {{100.0, 99.0, 96.0}, 4.0},
      {{100.0, 99.0, 98.0}, 2.0},
      {{100.0, 99.0, 104.0}, -4.0},  // faster at the end
      {{100.0, 90.0}, 0.0},          // two passes never count
      {{}, 0.0},
      {{0.0, 5.0, -10.0}, 0.0},      // first pass not above 0
      {{-1.0, 5.0, -10.0}, 0.0},
  };
  for (const Case& c : cases) {
    CpuResult cpu;
    cpu.single_samples = c.samples;
    EXPECT_DOUBLE_EQ(cpu_drift_percent(cpu), c.drift) << ::testing::PrintToString(c.samples);
  }
}

TEST(Derived, CpuScalingCountsNoWorkersAsOne) {
  CpuResult cpu;
  cpu.speedup = 3.6;
  cpu.workers = 4;
  EXPECT_DOUBLE_EQ(cpu_scaling_percent(cpu), 90.0);
  // 3.6 / 4 is 90 percent; with no workers the divisor becomes 1, hence 360.
  cpu.workers = 0;
  EXPECT_DOUBLE_EQ(cpu_scaling_percent(cpu), 360.0);
}

TEST(Derived, Fp16RatioFloorsTheFp32Rate) {
  GpuResult gpu;
  gpu.fp32.sustained = 500.0;
  gpu.fp16.sustained = 1000.0;
  EXPECT_DOUBLE_EQ(fp16_to_fp32_ratio(gpu), 2.0);
  // The floor of 1e-9 keeps the ratio finite, here 1e12, where a plain division would give
  // infinity.
  gpu.fp32.sustained = 0.0;
  EXPECT_DOUBLE_EQ(fp16_to_fp32_ratio(gpu), 1000.0 / 1e-9);
}

TEST(Derived, DiskNoteOnlyOutsideTheTempFolder) {
  struct Case {
    const char* dir;
    bool note;
  };
  const Case cases[] = {
      {"/tmp", false},
      {"/TMP", false},       // letter case alone does not make another folder
      {"/tmp/", true},       // names of different length are different folders
      {"/var/tmp", true},
      {"/tmp\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    DiskResult disk;
    disk.dir = c.dir;
    EXPECT_EQ(disk_note_applies(disk, "/tmp"), c.note) << c.dir;
  }
}

TEST(ModelFitTable, EightGigabytesAtHundredGbs) {
  auto rows = model_fit_table(100.0, 8);
  ASSERT_EQ(rows.size(), 6u);
  const FitState expected[] = {FitState::Fits, FitState::Fits, FitState::Fits,
                               FitState::NoFit, FitState::NoFit, FitState::NoFit};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].fit, expected[i]) << rows[i].name;
  EXPECT_EQ(rows[2].name, "8B, 4-bit");
  // The rate is 70 percent of the bandwidth divided by the model's 4.4 GB, about 15.9 tokens per
  // second.
  EXPECT_NEAR(rows[2].tokens_per_second, 100 * 0.7 / 4.4, 1e-12);
  // A model that does not fit keeps its row but gets no rate.
  EXPECT_EQ(rows[3].tokens_per_second, 0.0);
}

TEST(ModelFitTable, UnknownVramKeepsRates) {
  auto rows = model_fit_table(50.0, 0);
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.fit, FitState::Unknown);
    EXPECT_GT(r.tokens_per_second, 0.0);
  }
}

TEST(ModelFitTable, EmptyWithoutBandwidth) {
  EXPECT_TRUE(model_fit_table(0.0, 8).empty());
  EXPECT_TRUE(model_fit_table(-1.0, 8).empty());
  // NaN compares false with everything, so a test for "0 or less" alone would let it through.
  EXPECT_TRUE(model_fit_table(std::nan(""), 8).empty());
}

TEST(ModelFitTable, FourGigabyteCardStopsAtThreeB) {
  auto rows = model_fit_table(200.0, 4);
  EXPECT_EQ(rows[1].fit, FitState::Fits);   // 1.65 <= 3.6
  EXPECT_EQ(rows[2].fit, FitState::NoFit);  // 4.4 > 3.6
}

}  // namespace
}  // namespace hv
