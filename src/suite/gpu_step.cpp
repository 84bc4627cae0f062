#include "bench/gpu/compute_kernels.h"
#include "suite/steps.h"

namespace hv {

void run_gpu_step(ProgressReporter& reporter, const SuiteConfig& config, std::optional<GpuResult>& out) {
  measure_gpu_compute(reporter, config.gpu, out);
}

}  // namespace hv
