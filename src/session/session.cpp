#include "session/session.h"

#include <fmt/format.h>

#include <exception>
#include <new>

#include "core/aligned_buffer.h"
#include "facts/collect.h"
#include "suite/run_suite.h"
#include "upload/upload_key.h"

namespace hv {

SessionFacts collect_session_facts(const std::filesystem::path& root) {
  const GpuChoice gpu = probe_gpu();
  return {collect_machine_facts(gpu.name, root), gpu.cpu_type};
}

std::string system_temp_dir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

SeedChoice choose_seed(bool server_wanted, const UploadSettings& upload) {
  if (!server_wanted || !upload_key_present(upload.key)) return {local_seed(), {}};
  std::expected<RunSeed, std::string> server = request_seed(upload);
  if (server) return {std::move(*server), {}};
  return {local_seed(),
          {fmt::format("seed request failed: {}", server.error()),
           "the run will continue, but test set 4 uploads need a server-issued seed"}};
}

std::expected<RunReport, RunStopped> run_session(const RunSeed& seed, ProgressReporter& reporter, bool present,
                                                 const SuiteConfig& config) {
  try {
    return run_suite(seed, reporter, present, config);
  } catch (const AllocationFailure& e) {
    return std::unexpected(RunStopped{e.what()});
  } catch (const std::bad_alloc&) {
    return std::unexpected(RunStopped{"the run stopped: out of memory"});
  } catch (const std::exception& e) {
    return std::unexpected(RunStopped{fmt::format("the run stopped: {}", e.what())});
  } catch (...) {
    return std::unexpected(RunStopped{"the run stopped on an unknown error"});
  }
}

}  // namespace hv
