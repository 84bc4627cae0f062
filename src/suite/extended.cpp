#include <fmt/format.h>

#include "core/hashes.h"
#include "core/stats.h"
#include "suite/steps.h"

namespace hv {

ExpandedResults run_extended_sets(std::string_view seed_text, const FinishedSections& s, ProgressReporter& reporter,
                                  const SuiteConfig& config) {
  const uint64_t h = seed_hash(seed_text);
  ExpandedResults x;
  // Tasks 18 to 22 are not measured in this build yet; the runner closes them.
  x.memory.read = s.memory.read.sustained;
  x.memory.write = s.memory.write.sustained;
  x.memory.copy = s.memory.copy.sustained;

  reporter.start(TaskId::Llm);
  x.llm = run_llm_step(reporter, config);

  x.gpu_transfer = gpu_transfer_from(s.gpu);
  x.gpu_transfer.copy_hash = seeded_trail_hash(h, s.gpu ? fmt::format("{:.6f}", s.gpu->copy.sustained) : "");
  x.disk_extended = disk_extended_from(s.disk);

  KernelStatLists lists = assemble_kernel_stats({s.cpu, KernelStat{}, s.memory, x.cpu_pack, x.inference,
                                                 s.disk ? &*s.disk : nullptr, s.gpu ? &*s.gpu : nullptr,
                                                 s.fps ? &*s.fps : nullptr});
  x.kernel_stats = std::move(lists.kernel_stats);
  x.spread_flags = std::move(lists.spread_flags);

  x.output_hashes = {
      {"seedChallenge", seed_challenge_hash(seed_text)},
      {"cpuInteger", x.cpu_pack.integer_hash},
      {"cpuCompression", x.cpu_pack.compression_hash},
      {"cpuAes", x.cpu_pack.aes_hash},
      {"cpuSha", x.cpu_pack.sha_hash},
      {"inferenceInt8", x.inference.int8_hash},
      {"inferenceFp16", x.inference.fp16_hash},
      {"gpuCopy", x.gpu_transfer.copy_hash},
      {"memoryLadder", x.memory.output_hash},
      {"diskRandom", x.disk_extended.random_hash},
      {"cpuSustained", ""},
      {"cacheLatency", x.cache_latency.output_hash},
  };
  return x;
}

}  // namespace hv
