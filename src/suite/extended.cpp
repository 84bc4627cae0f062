#include "core/stats.h"
#include "suite/steps.h"

namespace hv {

ExpandedResults run_extended_sets(std::string_view, const FinishedSections& s, ProgressReporter&,
                                  const SuiteConfig&) {
  // Tasks 18 to 23 are not measured in this build yet; the runner closes them.
  ExpandedResults x;
  x.memory.read = s.memory.read.sustained;
  x.memory.write = s.memory.write.sustained;
  x.memory.copy = s.memory.copy.sustained;
  KernelStatLists lists = assemble_kernel_stats({s.cpu, KernelStat{}, s.memory, x.cpu_pack, x.inference,
                                                 s.disk ? &*s.disk : nullptr, s.gpu ? &*s.gpu : nullptr,
                                                 s.fps ? &*s.fps : nullptr});
  x.kernel_stats = std::move(lists.kernel_stats);
  x.spread_flags = std::move(lists.spread_flags);
  return x;
}

}  // namespace hv
