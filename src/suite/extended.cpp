/*
 * Runs the sustained CPU, memory, CPU pack, inference and cache tasks in turn, then the LLM step,
 * each group only when its section is selected. One hash of the seed text feeds the extended
 * measurements, and each result is stored before its task is reported. The closing part runs for
 * every selection: it condenses the finished sections, then builds kernel statistics and output
 * hashes from them and from the new figures. A stop leaves by exception from a check between
 * tasks, so that closing part is then not reached.
 */
#include <fmt/format.h>

#include "bench/cpu/cpu_pack.h"
#include "bench/cpu/inference.h"
#include "bench/cpu/sustained.h"
#include "bench/memory/latency.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "platform/system.h"
#include "suite/steps.h"

namespace hv {

// Each task's Finished event is followed at once by the next task's Started
// event; an exhausted heap propagates as AllocationFailure and stops the run.
void run_extended_sets(std::string_view seed_text, const FinishedSections& s, ProgressReporter& reporter,
                       const SuiteConfig& config, SectionSet selected, ExpandedResults& x, SectionSet& measured) {
  const uint64_t h = seed_hash(seed_text);
  // Declared outside the branch because its window statistic and output hash are read at the end;
  // without the extended section they keep their initial values.
  SustainedOutcome sustained;

  if (selected.contains(Section::Extended)) {
    reporter.start(TaskId::CpuSustained);
    sustained = measure_cpu_sustained(h, platform::processor_count(), config.cpu_sustained, &reporter);
    x.sustained = sustained.summary;
    // Must come before the detail text, which is built from the adjusted summary.
    apply_sustained_fps(x.sustained, s.fps);
    // A failure only replaces the detail text: the task still finishes and the run goes on to the
    // next one.
    reporter.finish(TaskId::CpuSustained, sustained.failure ? *sustained.failure : sustained_detail(x.sustained));
    reporter.check_stop();

    reporter.start(TaskId::MemoryLadder);
    x.memory = measure_memory_detail(h, s.memory, config.latency);
    reporter.finish(TaskId::MemoryLadder, memory_detail_text(x.memory));
    reporter.check_stop();

    reporter.start(TaskId::CpuPack);
    x.cpu_pack = measure_cpu_pack(h, config.cpu_pack);
    reporter.finish(TaskId::CpuPack, cpu_pack_detail(x.cpu_pack));
    reporter.check_stop();

    reporter.start(TaskId::Inference);
    x.inference = measure_inference(h, config.inference);
    reporter.finish(TaskId::Inference, inference_detail(x.inference));
    reporter.check_stop();

    reporter.start(TaskId::CacheSweep);
    x.cache_latency = measure_cache_sweep(h, config.latency, &reporter);
    reporter.finish(TaskId::CacheSweep, cache_sweep_text(x.cache_latency));
    // Marked before the last stop check, so a stop asked for during the cache sweep still counts
    // the section as measured. An earlier stop leaves it unmarked, although the finished tasks'
    // figures stay in `x`.
    measured.add(Section::Extended);
    reporter.check_stop();
  }

  if (selected.contains(Section::Llm)) {
    x.llm = run_llm_step(reporter, config);
    measured.add(Section::Llm);
    reporter.check_stop();
  }

  x.gpu_transfer = gpu_transfer_from(s.gpu);
  // The hash covers the rate as text with six decimals, so 12.5 enters as "12.500000"; changing
  // the format changes the hash.
  x.gpu_transfer.copy_hash = seeded_trail_hash(h, s.gpu ? fmt::format("{:.6f}", s.gpu->copy.sustained) : "");
  x.disk_extended = disk_extended_from(s.disk);

  // Absent disk, GPU and FPS results are passed as null pointers; the others point into `s`, which
  // must outlive this call.
  KernelStatLists lists = assemble_kernel_stats({s.cpu, sustained.window_stat, s.memory, x.cpu_pack, x.inference,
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
      {"cpuSustained", sustained.output_hash},
      {"cacheLatency", x.cache_latency.output_hash},
  };
}

// The result is local, so a stop that throws out of the inner call loses it; a caller that wants
// partial figures needs the other overload.
ExpandedResults run_extended_sets(std::string_view seed_text, const FinishedSections& sections,
                                  ProgressReporter& reporter, const SuiteConfig& config) {
  ExpandedResults x;
  SectionSet measured = SectionSet::none();
  run_extended_sets(seed_text, sections, reporter, config, SectionSet::all(), x, measured);
  return x;
}

}  // namespace hv
