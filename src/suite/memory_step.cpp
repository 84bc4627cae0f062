#include "bench/memory/ram.h"
#include "suite/steps.h"

namespace hv {

// An exhausted heap propagates as AllocationFailure and stops the run.
MemoryResult run_memory_step(ProgressReporter& reporter, const SuiteConfig& config) {
  reporter.start(TaskId::Ram);
  MemoryResult memory = measure_ram(config.ram);
  reporter.finish(TaskId::Ram, ram_detail(memory));
  return memory;
}

}  // namespace hv
