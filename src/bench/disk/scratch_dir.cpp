#include "bench/disk/scratch_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "bench/disk/offsets.h"
#include "core/aligned_buffer.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/scratch_file.h"
#include "platform/system.h"
#include "platform/temp_folders.h"
#include "platform/volumes.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> unicode_env(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string scratch_name(std::string_view pattern) {
  return fmt::format(fmt::runtime(pattern), platform::process_id());
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<fs::path> scratch_candidates(const EnvLookup& env) {
  std::vector<fs::path> candidates;
  // Used unchanged: the folder is the user's choice, spaces included.
  if (auto chosen = unicode_env(env, "HV_SCRATCH_DIR"); chosen && !trim(*chosen).empty()) {
    candidates.push_back(path_from_utf8(*chosen));
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (!ec && !temp.empty()) candidates.push_back(temp);
  const std::vector<fs::path> others =
      platform::other_temp_folders([&](std::string_view name) { return unicode_env(env, name); });
  candidates.insert(candidates.end(), others.begin(), others.end());
  if (auto exe = platform::executable_path(); !exe.empty() && exe.has_parent_path()) {
    candidates.push_back(exe.parent_path());
  }
  fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) candidates.push_back(cwd);
  return candidates;
}

std::expected<void, std::string> probe_scratch_dir(const fs::path& dir) {
  const std::string name = write_probe_name();
  {
    auto probe = platform::create_scratch_file(dir, name, platform::FileCaching::system);
    if (!probe) return std::unexpected(probe.error());
    constexpr std::string_view kProbeText = "xyz";
    if (auto w = probe->write_all_at(0, std::as_bytes(std::span(kProbeText))); !w) return std::unexpected(w.error());
  }
  // Every test transfer bypasses the cache; a file system that refuses that
  // (ramfs, tmpfs on older kernels) cannot hold the tests.
  auto direct = platform::create_scratch_file(dir, name, platform::FileCaching::bypass);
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
  const std::vector<fs::path> candidates = scratch_candidates(process_env);
  return select_scratch_dir(candidates, min_free_bytes, system_scratch_checks());
}

std::string write_probe_name() { return scratch_name(".hv-write-probe-{}"); }
std::string burst_file_name() { return scratch_name("zembrik-holvane-{}.bin"); }
std::string random_file_name() { return scratch_name("zembrik-holvane-random-{}.bin"); }
std::string sequential_file_name() { return scratch_name("zembrik-holvane-seq-{}.bin"); }

}  // namespace hv
