#pragma once
// A heap buffer whose start is 4096-byte aligned (page and sector aligned),
// shared by the RAM and disk tests. The contents are not initialised.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>

namespace hv {

// An exhausted heap stops the run; this carries the message the run stops with.
class AllocationFailure : public std::bad_alloc {
 public:
  explicit AllocationFailure(size_t bytes);
  const char* what() const noexcept override { return message_.c_str(); }
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_;
  std::string message_;  // "allocation of {} bytes failed"
};

class AlignedBuffer {
 public:
  static constexpr size_t kAlignment = 4096;

  // Throws AllocationFailure when the heap cannot supply len bytes.
  explicit AlignedBuffer(size_t len);
  ~AlignedBuffer();
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  std::byte* data() { return data_; }
  const std::byte* data() const { return data_; }
  size_t size() const { return len_; }
  std::span<std::byte> bytes() { return {data_, len_}; }
  std::span<const std::byte> bytes() const { return {data_, len_}; }

 private:
  void release();

  std::byte* data_ = nullptr;
  size_t len_ = 0;
};

}  // namespace hv
