/*
 * Delegates the GPU section, including its progress reporting, to the compute measurement.
 */
#include "bench/gpu/compute_kernels.h"
#include "suite/steps.h"

namespace hv {

std::optional<GpuResult> run_gpu_step(ProgressReporter& reporter, const SuiteConfig& config) {
  return measure_gpu_compute(reporter, config.gpu);
}

}  // namespace hv
