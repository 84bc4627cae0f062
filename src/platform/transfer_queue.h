#pragma once
// Block transfers kept in flight on one scratch file, for the queue-depth
// disk tests: the caller starts one transfer per slot, waits for whichever
// finishes first and starts the next one in that slot at once, so the device
// always has `depth` transfers to work on.
//
// The system's own queue serves where it can: io_uring on Linux, one
// overlapped handle with a completion port on Windows. Where the system
// refuses it (an older kernel, a seccomp policy, a file that cannot be
// reopened for overlapped transfers), one long-lived worker thread per slot
// makes positioned transfers on a handle of its own. Either way no thread is
// started per transfer.
//
// Each slot owns one 4096-byte block, 4096-aligned, used by its transfers:
// reads fill it, writes send it. A queue waits for its transfers in flight
// before it is destroyed, so no block is freed under the device.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "core/aligned_buffer.h"
#include "platform/scratch_file.h"

namespace hv::platform {

inline constexpr size_t kQueueBlockBytes = 4096;

enum class TransferKind { read, write };

struct FinishedTransfer {
  unsigned slot = 0;
  std::expected<size_t, FileError> bytes;  // bytes moved, or the system's text
};

class TransferQueue {
 public:
  virtual ~TransferQueue() = default;

  virtual unsigned depth() const = 0;
  virtual unsigned in_flight() const = 0;
  virtual std::span<std::byte> block(unsigned slot) = 0;
  // Puts slot's transfer in flight at `offset` (a multiple of 4096); the slot
  // must not be in flight. An error means the transfer was never started.
  virtual std::expected<void, FileError> start(unsigned slot, uint64_t offset) = 0;
  // Waits for a transfer in flight to finish. An error means the queue itself
  // failed (or nothing was in flight): no transfer finished.
  virtual std::expected<FinishedTransfer, FileError> next_finished() = 0;
};

// What the system's queues and the worker threads keep alike: the slots'
// blocks and the count in flight. Only starting and finishing a transfer
// differ between them.
class SlotQueue : public TransferQueue {
 public:
  explicit SlotQueue(unsigned depth) : blocks_(size_t{depth} * kQueueBlockBytes), depth_(depth) {}
  SlotQueue(const SlotQueue&) = delete;
  SlotQueue& operator=(const SlotQueue&) = delete;

  unsigned depth() const final { return depth_; }
  unsigned in_flight() const final { return in_flight_; }
  std::span<std::byte> block(unsigned slot) final {
    return blocks_.bytes().subspan(size_t{slot} * kQueueBlockBytes, kQueueBlockBytes);
  }

 protected:
  unsigned in_flight_ = 0;  // the caller's thread alone counts it, in start and next_finished

 private:
  AlignedBuffer blocks_;
  unsigned depth_;
};

struct OpenedQueue {
  std::unique_ptr<TransferQueue> queue;
  // Why the system's queue was refused, when worker threads stand in for it;
  // empty otherwise.
  std::string fallback_reason;
};

// Both openers borrow `file`, which must outlive the queue.
using QueueOpener = std::expected<OpenedQueue, FileError> (*)(const ScratchFile& file, TransferKind kind,
                                                              unsigned depth);

// The system's queue, or the worker threads when the system refuses it.
std::expected<OpenedQueue, FileError> open_transfer_queue(const ScratchFile& file, TransferKind kind, unsigned depth);

// The worker threads alone, whatever the system offers. An error when a
// thread cannot be started.
std::expected<OpenedQueue, FileError> open_thread_queue(const ScratchFile& file, TransferKind kind, unsigned depth);

// The system's queue alone (io_uring, or the overlapped handle); an error
// where the system refuses it.
std::expected<std::unique_ptr<TransferQueue>, FileError> open_system_queue(const ScratchFile& file,
                                                                           TransferKind kind, unsigned depth);

}  // namespace hv::platform
