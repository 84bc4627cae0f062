#include "bench/gpu/llm_model.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(ModelFitTable, EightGigabytesAtHundredGbs) {
  auto rows = model_fit_table(100.0, 8);
  ASSERT_EQ(rows.size(), 6u);
  const FitState expected[] = {FitState::Fits, FitState::Fits, FitState::Fits,
                               FitState::NoFit, FitState::NoFit, FitState::NoFit};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].fit, expected[i]) << rows[i].name;
  EXPECT_EQ(rows[2].name, "8B, 4-bit");
  EXPECT_NEAR(rows[2].tokens_per_second, 100 * 0.7 / 4.4, 1e-12);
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
}

TEST(ModelFitTable, FourGigabyteCardStopsAtThreeB) {
  auto rows = model_fit_table(200.0, 4);
  EXPECT_EQ(rows[1].fit, FitState::Fits);   // 1.65 <= 3.6
  EXPECT_EQ(rows[2].fit, FitState::NoFit);  // 4.4 > 3.6
}

}  // namespace
}  // namespace hv
