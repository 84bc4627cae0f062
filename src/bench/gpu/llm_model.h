#pragma once
// Modeled local-LLM figures: pure arithmetic over measured GPU rates.

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

enum class FitState { NoFit, Fits, Unknown };

struct ModelFit {
  std::string name;
  double weights_gb = 0;
  double tokens_per_second = 0;
  FitState fit = FitState::Unknown;
};

// Decode rate and fits-in-VRAM verdict for six model sizes, from the copy
// bandwidth (GB/s) and the VRAM size (whole GiB, 0 = unknown). Empty when
// the bandwidth is not above 0.
std::vector<ModelFit> model_fit_table(double copy_gbs, uint32_t vram_gb);

}  // namespace hv
