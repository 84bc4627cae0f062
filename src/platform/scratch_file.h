#pragma once
// Scratch files for the disk tests: created in shared folders, read and
// written with explicit offsets, and gone when their last handle closes.
//
// A scratch file never keeps a name that could outlive the process: where the
// folder's file system can make a file without a name, it never has one;
// elsewhere it is created exclusively under the given name (an existing file
// or link there is an error and is left untouched) and the name is removed at
// once, or, on Windows, by the system when the last handle closes. Either
// way, a run that ends, fails or is killed leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace hv::platform {

// The operating system's text for a failed file operation.
using FileError = std::string;

enum class FileCaching {
  bypass,  // transfers go to the device: 4096-aligned buffers, offsets and sizes
  system,  // ordinary cached transfers
};

// A move-only owner of one open scratch file handle. Transfers carry their
// own offset, so one handle may serve several threads at once.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool is_open() const { return handle_ >= 0; }
  // The system's handle (a descriptor on Linux), for checks beyond this interface.
  intptr_t native_handle() const { return handle_; }

  // Writes every byte at `offset`, repeating short writes; a write that moves
  // no bytes is an error.
  std::expected<void, FileError> write_all_at(uint64_t offset, std::span<const std::byte> bytes) const;
  // One transfer at `offset`; the count may be short (0 at the end of the file).
  std::expected<size_t, FileError> read_at(uint64_t offset, std::span<std::byte> bytes) const;
  std::expected<size_t, FileError> write_at(uint64_t offset, std::span<const std::byte> bytes) const;
  // Pushes the written data to the device.
  std::expected<void, FileError> flush() const;
  // A second handle on the same file, opened with the same caching; the file
  // lives while either is open. On Windows it is a new open of the file with
  // a file object of its own: handles copied from one share its file object,
  // and the system carries out one transfer at a time on a synchronous one.
  std::expected<ScratchFile, FileError> duplicate() const;
  void close();

 private:
  friend std::expected<ScratchFile, FileError> create_scratch_file(const std::filesystem::path&, std::string_view,
                                                                  FileCaching);
  friend std::expected<ScratchFile, FileError> create_named_scratch_file(const std::filesystem::path&,
                                                                        std::string_view, FileCaching);
  ScratchFile(intptr_t handle, FileCaching caching) : handle_(handle), caching_(caching) {}

  intptr_t handle_ = -1;
  FileCaching caching_ = FileCaching::bypass;
};

// A new empty scratch file in `dir`, open for reading and writing. `name` is
// used only where the file system cannot make a file without one. A file
// system that refuses cache-bypassing transfers fails here with `bypass`.
std::expected<ScratchFile, FileError> create_scratch_file(const std::filesystem::path& dir, std::string_view name,
                                                         FileCaching caching = FileCaching::bypass);

// The named form alone: created exclusively and never through a link; on
// Linux readable by the owner only and unnamed again before it is returned.
std::expected<ScratchFile, FileError> create_named_scratch_file(const std::filesystem::path& dir,
                                                               std::string_view name,
                                                               FileCaching caching = FileCaching::bypass);

// The current process id, which keeps the scratch names of concurrent runs apart.
uint32_t process_id();

}  // namespace hv::platform
