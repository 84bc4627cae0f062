#include "bench/gpu/llm_model.h"

#include <array>

namespace hv {
namespace {

struct ModelSize {
  const char* name;
  double weights_gb;
};

constexpr std::array<ModelSize, 6> kModelSizes = {{
    {"1B, 4-bit", 0.55},
    {"3B, 4-bit", 1.65},
    {"8B, 4-bit", 4.4},
    {"8B, fp16", 16.0},
    {"32B, 4-bit", 17.6},
    {"70B, 4-bit", 38.5},
}};

// Share of the copy bandwidth that decoding achieves, and of the VRAM that
// weights may take (the rest holds the KV cache and the runtime).
constexpr double kDecodeEfficiency = 0.7;
constexpr double kUsableVramShare = 0.9;

}  // namespace

std::vector<ModelFit> model_fit_table(double copy_gbs, uint32_t vram_gb) {
  std::vector<ModelFit> rows;
  if (!(copy_gbs > 0)) return rows;
  for (const ModelSize& m : kModelSizes) {
    ModelFit row{m.name, m.weights_gb, 0.0, FitState::Unknown};
    if (vram_gb != 0) row.fit = double(vram_gb) * kUsableVramShare >= m.weights_gb ? FitState::Fits : FitState::NoFit;
    if (row.fit != FitState::NoFit) row.tokens_per_second = copy_gbs * kDecodeEfficiency / m.weights_gb;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace hv
