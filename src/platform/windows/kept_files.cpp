/*
 * Stores bytes under a new name in a folder. They go to a hidden temporary file there, are
 * flushed, and only then does a rename give them their final name, so that name appears once the
 * content is complete. Failed writes, flushes and renames try to delete the temporary file and
 * return a KeepFailure built from the Windows error code.
 */
#include "platform/kept_files.h"

#include <atomic>
#include <string>

#include "core/utf8.h"
#include "platform/scratch_file.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;

std::unexpected<KeepFailure> failure(DWORD code) {
  const bool taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  return std::unexpected(KeepFailure{taken ? KeepError::exists : KeepError::failed, win32::error_text(code)});
}

bool plain_name(std::string_view name) {
  // A colon could introduce a drive or an alternate data stream; refusing a leading dot also rules
  // out "." and "..".
  return !name.empty() && name.front() != '.' && name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> default_kept_runs_folder(const EnvironmentSource& env) {
  auto base = environment_value(env::kLocalAppData, env);
  if (!base || base->empty()) return std::nullopt;
  return path_from_utf8(*base) / "Zembrik Benchmark" / "runs";
}

std::expected<void, KeepFailure> keep_file(const fs::path& dir, std::string_view name, std::string_view bytes,
                                           const std::function<void()>& before_naming) {
  if (!plain_name(name)) return failure(ERROR_INVALID_NAME);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(KeepFailure{KeepError::failed, ec.message()});

  // The process id separates running processes, the counter separates calls within this one.
  static std::atomic<unsigned> counter{0};
  const fs::path temp = dir / path_from_utf8(".zembrik-holvane-" + std::to_string(process_id()) + "-" +
                                             std::to_string(counter++) + ".tmp");
  const fs::path final_path = dir / path_from_utf8(name);
  {
    // Share mode 0 blocks other opens while this handle lives, so the block must end and close it
    // before MoveFileExW can rename the file.
    win32::Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
    if (!file) return failure(GetLastError());
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file.get(), rest.data(), chunk, &written, nullptr) || written == 0) {
        // Saved first because closing and deleting can overwrite the last error.
        const DWORD code = GetLastError();
        file.reset();
        DeleteFileW(temp.c_str());
        return failure(code == ERROR_SUCCESS ? ERROR_WRITE_FAULT : code);
      }
      rest.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.get())) {
      const DWORD code = GetLastError();
      file.reset();
      DeleteFileW(temp.c_str());
      return failure(code);
    }
  }
  if (before_naming) before_naming();
  // Without MOVEFILE_REPLACE_EXISTING an existing name is refused.
  if (!MoveFileExW(temp.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    return failure(code);
  }
  // Clears the hidden and not-indexed attributes, which the rename carries over.
  SetFileAttributesW(final_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return {};
}

}  // namespace hv::platform
