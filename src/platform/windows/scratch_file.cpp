#include "platform/scratch_file.h"

#include <algorithm>
#include <utility>

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t value_of(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::unexpected<FileError> last_error() { return std::unexpected(win32::last_error_text()); }

// One name inside the folder: nothing that could reach another folder, a
// device or an alternate data stream.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) == std::string_view::npos;
}

// The position of a transfer; the handle is synchronous, so the call waits.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// ReadFile and WriteFile take 32-bit counts; a larger transfer goes in
// aligned pieces of at most 1 GiB.
DWORD piece(size_t bytes) { return static_cast<DWORD>(std::min<size_t>(bytes, size_t{1} << 30)); }

}  // namespace

void ScratchFile::close() {
  if (handle_ >= 0) CloseHandle(handle_of(std::exchange(handle_, -1)));
}

std::expected<size_t, FileError> ScratchFile::read_at(uint64_t offset, std::span<std::byte> bytes) const {
  OVERLAPPED where = at_offset(offset);
  DWORD n = 0;
  if (!ReadFile(handle_of(handle_), bytes.data(), piece(bytes.size()), &n, &where)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return last_error();
  }
  return n;
}

std::expected<size_t, FileError> ScratchFile::write_at(uint64_t offset, std::span<const std::byte> bytes) const {
  OVERLAPPED where = at_offset(offset);
  DWORD n = 0;
  if (!WriteFile(handle_of(handle_), bytes.data(), piece(bytes.size()), &n, &where)) return last_error();
  return n;
}

std::expected<void, FileError> ScratchFile::flush() const {
  if (!FlushFileBuffers(handle_of(handle_))) return last_error();
  return {};
}

// A new open of the same file rather than a copy of the handle: copies share
// one file object, on which the system serialises every transfer, so 32
// workers on copies would measure one transfer at a time. Delete-on-close is
// left to the first handle: on a reopen it would mark the file for deletion
// when that handle closes, and every later reopen would be refused.
std::expected<ScratchFile, FileError> ScratchFile::duplicate() const {
  const DWORD flags = caching_ == FileCaching::bypass ? FILE_FLAG_NO_BUFFERING : 0;
  HANDLE h = ReOpenFile(handle_of(handle_), kAccess, kSharing, flags);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return ScratchFile(value_of(h), caching_);
}

// Windows files always have a name: the unnamed form is the named one.
std::expected<ScratchFile, FileError> create_scratch_file(const std::filesystem::path& dir, std::string_view name,
                                                         FileCaching caching) {
  return create_named_scratch_file(dir, name, caching);
}

// CREATE_NEW never opens what is already there, a link included. The system
// deletes the file when its last handle closes, also when the process is
// killed; until then the name stays, and opening it needs delete sharing.
std::expected<ScratchFile, FileError> create_named_scratch_file(const std::filesystem::path& dir,
                                                               std::string_view name, FileCaching caching) {
  if (!plain_name(name)) return std::unexpected(win32::error_text(ERROR_INVALID_NAME));
  const std::filesystem::path path = dir / win32::widen(name);
  DWORD flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  if (caching == FileCaching::bypass) flags |= FILE_FLAG_NO_BUFFERING;
  HANDLE h = CreateFileW(path.c_str(), kAccess | DELETE, kSharing, nullptr, CREATE_NEW, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return ScratchFile(value_of(h), caching);
}

uint32_t process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace hv::platform
