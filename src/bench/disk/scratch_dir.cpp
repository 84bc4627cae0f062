#include "bench/disk/scratch_dir.h"

#include <fmt/format.h>

#include <algorithm>

#include "bench/disk/offsets.h"
#include "core/aligned_buffer.h"
#include "core/utf8.h"
#include "platform/environment.h"
#include "platform/scratch_file.h"
#include "platform/system.h"
#include "platform/temp_folders.h"
#include "platform/volumes.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

std::string scratch_name(std::string_view pattern) {
  return fmt::format(fmt::runtime(pattern), platform::process_id());
}

}  // namespace

std::vector<fs::path> scratch_candidates(const platform::EnvironmentSource& env) {
  std::vector<fs::path> candidates;
  // The folder is shown in the reports and carried by the JSON document, so
  // a path that is not Unicode cannot be used, whichever candidate it is.
  auto add = [&](fs::path folder) {
    if (!folder.empty() && is_unicode_path(folder)) candidates.push_back(std::move(folder));
  };
  // Used unchanged: the folder is the user's choice, spaces included.
  if (auto chosen = platform::environment_value(platform::env::kScratchDir, env)) add(path_from_utf8(*chosen));
  if (auto temp = platform::system_temp_folder()) add(std::move(*temp));
  for (fs::path& folder : platform::other_temp_folders(env)) add(std::move(folder));
  if (auto exe = platform::executable_path(); exe.has_parent_path()) add(exe.parent_path());
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) add(cwd);
  return candidates;
}

std::expected<void, std::string> probe_scratch_dir(const fs::path& dir) {
  {
    auto probe = platform::create_scratch_file(dir, write_probe_name(), platform::FileCaching::system);
    if (!probe) return std::unexpected(probe.error());
    constexpr std::string_view kProbeText = "xyz";
    if (auto w = probe->write_all_at(0, std::as_bytes(std::span(kProbeText))); !w) return std::unexpected(w.error());
  }
  // Every test transfer bypasses the cache; a file system that refuses that
  // (ramfs, tmpfs on older kernels) cannot hold the tests. A name of its own:
  // on Windows the first probe's name can outlive its handle while a virus
  // scanner or indexer still holds the file, and creating it again is refused.
  auto direct = platform::create_scratch_file(dir, direct_probe_name(), platform::FileCaching::bypass);
  if (!direct) return std::unexpected(direct.error());
  AlignedBuffer block(kDiskBlockBytes);
  std::ranges::fill(block.bytes(), std::byte{0});
  if (auto w = direct->write_all_at(0, block.bytes()); !w) return std::unexpected(w.error());
  auto r = direct->read_at(0, block.bytes());
  if (!r) return std::unexpected(r.error());
  if (*r != kDiskBlockBytes) return std::unexpected(std::string("short read"));
  return {};
}

ScratchChecks system_scratch_checks() {
  return {
      [](const fs::path& dir) -> std::optional<uint64_t> {
        auto volume = platform::volume_of(dir);
        if (!volume) return std::nullopt;
        return volume->available_bytes;
      },
      [](const fs::path& dir) { return probe_scratch_dir(dir).has_value(); },
  };
}

std::optional<fs::path> select_scratch_dir(std::span<const fs::path> candidates, uint64_t min_free_bytes,
                                           const ScratchChecks& checks) {
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (!fs::is_directory(candidate, ec)) continue;
    auto available = checks.available_bytes(candidate);
    if (!available || *available < min_free_bytes) continue;
    if (!checks.accepts_scratch_files(candidate)) continue;
    return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> select_scratch_dir(uint64_t min_free_bytes) {
  const std::vector<fs::path> candidates = scratch_candidates(platform::process_environment);
  return select_scratch_dir(candidates, min_free_bytes, system_scratch_checks());
}

std::string write_probe_name() { return scratch_name(".hv-write-probe-{}"); }
std::string direct_probe_name() { return scratch_name(".hv-direct-probe-{}"); }
std::string burst_file_name() { return scratch_name("zembrik-holvane-{}.bin"); }
std::string random_file_name() { return scratch_name("zembrik-holvane-random-{}.bin"); }
std::string sequential_file_name() { return scratch_name("zembrik-holvane-seq-{}.bin"); }

}  // namespace hv
