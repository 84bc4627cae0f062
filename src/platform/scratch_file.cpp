/*
 * Holds the handle ownership and the full-write loop, built on the close and write_at of the
 * platform. A handle of -1 means none, and moves leave that in the source.
 */
#include "platform/scratch_file.h"

#include <utility>

namespace hv::platform {

ScratchFile::~ScratchFile() { close(); }

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), caching_(other.caching_) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  // Without this test, a self-move would close the file it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    caching_ = other.caching_;
  }
  return *this;
}

std::expected<void, FileError> ScratchFile::write_all_at(uint64_t offset, std::span<const std::byte> bytes) const {
  while (!bytes.empty()) {
    auto n = write_at(offset, bytes);
    if (!n) return std::unexpected(n.error());
    // Without progress the loop would never end.
    if (*n == 0) return std::unexpected(FileError("no bytes written"));
    // Both advance together: 4 of 10 bytes written at offset 100 leaves 6 for offset 104.
    bytes = bytes.subspan(*n);
    offset += *n;
  }
  return {};
}

}  // namespace hv::platform
