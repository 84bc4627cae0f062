#include "core/aligned_buffer.h"

#include <fmt/format.h>

#include <new>
#include <utility>

namespace hv {

AllocationFailure::AllocationFailure(size_t bytes)
    : bytes_(bytes), message_(fmt::format("allocation of {} bytes failed", bytes)) {}

AlignedBuffer::AlignedBuffer(size_t len) : len_(len) {
  // Whole pages: a zero-length buffer still gets one aligned page so data()
  // is never null. The aligned operator new is the one aligned allocator
  // every platform's C++ library has.
  const size_t rounded = len == 0 ? kAlignment : (len + kAlignment - 1) / kAlignment * kAlignment;
  if (rounded < len) throw AllocationFailure(len);
  data_ = static_cast<std::byte*>(::operator new(rounded, std::align_val_t{kAlignment}, std::nothrow));
  if (!data_) throw AllocationFailure(len);
}

void AlignedBuffer::release() {
  if (data_) ::operator delete(std::exchange(data_, nullptr), std::align_val_t{kAlignment});
}

AlignedBuffer::~AlignedBuffer() { release(); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), len_(std::exchange(other.len_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    len_ = std::exchange(other.len_, 0);
  }
  return *this;
}

}  // namespace hv
