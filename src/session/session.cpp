#include "session/session.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "core/aligned_buffer.h"
#include "core/no_vulkan.h"
#include "facts/collect.h"
#include "facts/hardware_capture.h"
#include "facts/smbios.h"
#include "platform/temp_folders.h"
#include "suite/run_suite.h"
#include "upload/upload_key.h"

namespace hv {

SessionFacts collect_session_facts(const std::filesystem::path& root) {
  const GpuChoice gpu = probe_gpu();
  return {collect_machine_facts(gpu.name, root), gpu.cpu_type, gpu.no_driver_detail};
}

std::string no_vulkan_driver_text(const SessionFacts& session) {
  if (session.no_driver_detail.empty()) return {};
  return fmt::format("{} ({})", kNoVulkanDriverText, session.no_driver_detail);
}

StagedSessionFacts collect_session_facts_staged(const std::filesystem::path& root) {
  const GpuChoice gpu = probe_gpu();
  auto smbios = std::make_shared<const std::optional<Smbios>>(read_smbios(root));
  auto system = std::make_shared<const SystemFacts>(read_system_facts(root));
  WmiCapture pending;
  pending.error = std::string(kCaptureStillRunning);
  StagedSessionFacts staged;
  staged.now = {merge_machine_facts(*smbios, *system, pending, gpu.name), gpu.cpu_type, gpu.no_driver_detail};
  staged.finish = [smbios, system, gpu_name = gpu.name, root] {
    return merge_machine_facts(*smbios, *system, capture_wmi(root), gpu_name);
  };
  return staged;
}

std::string system_temp_dir() {
  auto folder = platform::system_temp_folder();
  return folder ? folder->string() : std::string("/tmp");
}

SeedChoice choose_seed(SeedSource source, const UploadSettings& upload) {
  if (source == SeedSource::Local || !upload_key_present(upload.key)) return {local_seed(), {}};
  std::expected<RunSeed, std::string> server = request_seed(upload);
  if (server) return {std::move(*server), {}};
  return {local_seed(),
          {fmt::format("seed request failed: {}", server.error()),
           "the run will continue, but test set 4 uploads need a server-issued seed"}};
}

std::string run_stopped_text(const RunStopped& stopped) { return fmt::format("the run stopped: {}", stopped.message); }

std::expected<RunReport, RunStopped> run_session(const RunSeed& seed, ProgressReporter& reporter,
                                                 Presentation presentation, const SuiteConfig& config,
                                                 SectionSet sections) {
  try {
    return run_suite(seed, reporter, presentation, config, sections);
  } catch (const AllocationFailure& e) {
    return std::unexpected(RunStopped{e.what()});
  } catch (const std::bad_alloc&) {
    return std::unexpected(RunStopped{"out of memory"});
  } catch (const std::exception& e) {
    return std::unexpected(RunStopped{e.what()});
  } catch (...) {
    return std::unexpected(RunStopped{"an unknown error"});
  }
}

MachineFacts facts_at_run_start(MachineFacts facts, const RunReport& report) {
  facts.load_percent = report.preflight.background_cpu_percent;
  return facts;
}

bool upload_allowed(const RunReport& report) { return !report.stopped && report.sections.is_all(); }

namespace {

// Typical minutes of each section, measured: on machines with a GPU a
// standard run takes about five minutes; on a 2-core machine whose Vulkan
// device is Mesa's software renderer a standard run took 46 to 70 minutes,
// almost all of it in the FPS scenes and test set 5's FP16 GEMM, which the
// renderer spreads over every processor (on 15 it took 10 minutes).
struct SectionMinutes {
  double gpu_low, gpu_high, cpu_low, cpu_high;
};
constexpr double kMeasuredProcessors = 2;
bool renders_on_processor(Section s) { return s == Section::Gpu || s == Section::Fps || s == Section::Llm; }
constexpr std::array<SectionMinutes, kSectionCount> kSectionMinutes = {{
    {0.2, 0.3, 0.2, 0.3},  // cpu
    {0.1, 0.2, 0.1, 0.2},  // memory
    {0.5, 1.5, 0.5, 1.5},  // disk
    {0.1, 0.2, 1, 3},      // gpu
    {1.5, 2, 21, 30},      // fps
    {0.2, 0.3, 20, 31},    // llm
    {1.5, 2, 3, 4},        // extended
}};

}  // namespace

DurationRange expected_duration(SectionSet sections, bool gpu_runs_on_processor, uint64_t processors) {
  const double share = kMeasuredProcessors / double(std::max<uint64_t>(processors, 1));
  // Pre-flight samples the background load for about five seconds.
  double low = 0.1, high = 0.1;
  for (size_t i = 0; i < kSectionCount; ++i) {
    const Section s = section_from_index(i);
    if (!sections.contains(s)) continue;
    const SectionMinutes& m = kSectionMinutes[i];
    if (!gpu_runs_on_processor) {
      low += m.gpu_low;
      high += m.gpu_high;
    } else if (renders_on_processor(s)) {
      low += std::max(m.cpu_low * share, m.gpu_low);
      high += std::max(m.cpu_high * share, m.gpu_high);
    } else {
      low += m.cpu_low;
      high += m.cpu_high;
    }
  }
  return {int(std::lround(low)), int(std::lround(high))};
}

std::string duration_text(DurationRange r) {
  if (r.high_minutes < 1) return "under a minute";
  if (r.low_minutes == r.high_minutes || r.high_minutes - r.low_minutes <= 1) {
    const int m = std::max(r.high_minutes, 1);
    return fmt::format("about {} minute{}", m, m == 1 ? "" : "s");
  }
  return fmt::format("{} to {} minutes", std::max(r.low_minutes, 1), r.high_minutes);
}

}  // namespace hv
