#include "core/aligned_buffer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

namespace hv {

AllocationFailure::AllocationFailure(size_t bytes)
    : bytes_(bytes), message_(fmt::format("allocation of {} bytes failed", bytes)) {}

AlignedBuffer::AlignedBuffer(size_t len) : len_(len) {
  // aligned_alloc wants a multiple of the alignment; a zero-length buffer
  // still gets one aligned page so data() is never null.
  const size_t rounded = len == 0 ? kAlignment : (len + kAlignment - 1) / kAlignment * kAlignment;
  if (rounded < len) throw AllocationFailure(len);
  data_ = static_cast<std::byte*>(std::aligned_alloc(kAlignment, rounded));
  if (!data_) throw AllocationFailure(len);
}

AlignedBuffer::~AlignedBuffer() { std::free(data_); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), len_(std::exchange(other.len_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    len_ = std::exchange(other.len_, 0);
  }
  return *this;
}

}  // namespace hv
