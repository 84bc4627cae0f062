#include "platform/transfer_queue.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/aligned_buffer.h"

namespace hv::platform {
namespace {

// One worker per slot, started once and kept for the queue's life. Each has
// a handle of its own where one can be made: on Windows handles with one
// file object would carry out one transfer at a time; a worker without one
// uses the shared handle, as every transfer carries its own offset. A slot's
// transfer is handed over under the slot's own lock, so the workers meet
// only where they hand back what finished.
class ThreadQueue final : public SlotQueue {
 public:
  ThreadQueue(const ScratchFile& file, TransferKind kind, unsigned depth)
      : SlotQueue(depth), file_(file), kind_(kind), slots_(depth) {}

  ~ThreadQueue() override {
    for (Slot& s : slots_) {
      {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
      }
      s.wake.notify_one();
    }
    for (Slot& s : slots_) {
      if (s.worker.joinable()) s.worker.join();
    }
  }

  // Starts every worker; the reason when one cannot be started (those
  // already running are joined by the destructor).
  std::expected<void, FileError> start_workers() {
    for (unsigned j = 0; j < depth(); ++j) {
      if (auto own = file_.duplicate()) slots_[j].own = std::move(*own);
      try {
        slots_[j].worker = std::thread([this, j] { work(j); });
      } catch (const std::exception& e) {
        return std::unexpected(fmt::format("could not start a worker thread ({})", e.what()));
      }
    }
    return {};
  }

  std::expected<void, FileError> start(unsigned slot, uint64_t offset) override {
    Slot& s = slots_[slot];
    {
      std::lock_guard lock(s.mutex);
      s.offset = offset;
      s.pending = true;
    }
    s.wake.notify_one();
    ++in_flight_;
    return {};
  }

  std::expected<FinishedTransfer, FileError> next_finished() override {
    if (in_flight_ == 0) return std::unexpected(FileError("no transfer in flight"));
    std::unique_lock lock(finished_mutex_);
    finished_wake_.wait(lock, [&] { return !finished_.empty(); });
    FinishedTransfer done = std::move(finished_.front());
    finished_.pop_front();
    --in_flight_;
    return done;
  }

 private:
  struct Slot {
    ScratchFile own;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t offset = 0;
    bool pending = false;
    bool stopping = false;
  };

  void work(unsigned j) {
    Slot& s = slots_[j];
    const ScratchFile& handle = s.own.is_open() ? s.own : file_;
    const std::span<std::byte> bytes = block(j);
    for (;;) {
      uint64_t offset = 0;
      {
        std::unique_lock lock(s.mutex);
        s.wake.wait(lock, [&] { return s.pending || s.stopping; });
        if (!s.pending) return;
        s.pending = false;
        offset = s.offset;
      }
      FinishedTransfer done{j, kind_ == TransferKind::read ? handle.read_at(offset, bytes)
                                                           : handle.write_at(offset, bytes)};
      {
        std::lock_guard lock(finished_mutex_);
        finished_.push_back(std::move(done));
      }
      finished_wake_.notify_one();
    }
  }

  const ScratchFile& file_;
  TransferKind kind_;
  std::mutex finished_mutex_;
  std::condition_variable finished_wake_;
  std::deque<FinishedTransfer> finished_;
  std::vector<Slot> slots_;  // their workers are joined before any member goes
};

}  // namespace

std::expected<OpenedQueue, FileError> open_thread_queue(const ScratchFile& file, TransferKind kind, unsigned depth) {
  auto queue = std::make_unique<ThreadQueue>(file, kind, depth);
  if (auto started = queue->start_workers(); !started) return std::unexpected(started.error());
  return OpenedQueue{std::move(queue), {}};
}

std::expected<OpenedQueue, FileError> open_transfer_queue(const ScratchFile& file, TransferKind kind, unsigned depth) {
  auto system = open_system_queue(file, kind, depth);
  if (system) return OpenedQueue{std::move(*system), {}};
  auto threads = open_thread_queue(file, kind, depth);
  if (threads) threads->fallback_reason = system.error();
  return threads;
}

}  // namespace hv::platform
