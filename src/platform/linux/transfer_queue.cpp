#include "platform/transfer_queue.h"

#include <liburing.h>
#include <sys/uio.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/aligned_buffer.h"

namespace hv::platform {
namespace {

std::string os_text(int code) { return std::generic_category().message(code); }

// Retries a liburing call that a signal interrupted; liburing returns -errno.
template <class Call>
int retried(Call&& call) {
  int rc = 0;
  do {
    rc = call();
  } while (rc == -EINTR);
  return rc;
}

// Transfers go through io_uring on the file's own descriptor, which keeps its
// cache bypass. Vectored reads and writes of one block are the operations
// every kernel with io_uring has. Submissions are gathered until the caller
// waits, so a whole round of replacements enters the kernel in one call.
class UringQueue final : public SlotQueue {
 public:
  UringQueue(int fd, TransferKind kind, unsigned depth)
      : SlotQueue(depth), fd_(fd), kind_(kind), vectors_(depth) {
    for (unsigned j = 0; j < depth; ++j) {
      vectors_[j] = {block(j).data(), kQueueBlockBytes};
    }
  }

  ~UringQueue() override {
    if (!ring_ready_) return;
    // The kernel writes into the blocks until each transfer completes.
    while (in_flight_ > 0 && next_finished()) {
    }
    io_uring_queue_exit(&ring_);
  }

  std::expected<void, FileError> set_up() {
    const int rc = io_uring_queue_init(depth(), &ring_, 0);
    if (rc < 0) return std::unexpected("io_uring: " + os_text(-rc));
    ring_ready_ = true;
    return {};
  }

  std::expected<void, FileError> start(unsigned slot, uint64_t offset) override {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (!sqe) {
      const int rc = submit();
      if (rc < 0) return std::unexpected(os_text(-rc));
      sqe = io_uring_get_sqe(&ring_);
      if (!sqe) return std::unexpected(FileError("no io_uring submission entry free"));
    }
    if (kind_ == TransferKind::read) {
      io_uring_prep_readv(sqe, fd_, &vectors_[slot], 1, offset);
    } else {
      io_uring_prep_writev(sqe, fd_, &vectors_[slot], 1, offset);
    }
    io_uring_sqe_set_data(sqe, reinterpret_cast<void*>(uintptr_t{slot}));
    ++unsubmitted_;
    ++in_flight_;
    return {};
  }

  std::expected<FinishedTransfer, FileError> next_finished() override {
    if (in_flight_ == 0) return std::unexpected(FileError("no transfer in flight"));
    if (unsubmitted_ > 0) {
      const int rc = retried([&] { return io_uring_submit_and_wait(&ring_, 1); });
      if (rc < 0) return std::unexpected("io_uring submission: " + os_text(-rc));
      unsubmitted_ -= std::min<unsigned>(static_cast<unsigned>(rc), unsubmitted_);
    }
    io_uring_cqe* cqe = nullptr;
    const int rc = retried([&] { return io_uring_wait_cqe(&ring_, &cqe); });
    if (rc < 0) return std::unexpected("io_uring completion: " + os_text(-rc));
    FinishedTransfer done{static_cast<unsigned>(reinterpret_cast<uintptr_t>(io_uring_cqe_get_data(cqe))), 0};
    if (cqe->res >= 0) {
      done.bytes = static_cast<size_t>(cqe->res);
    } else {
      done.bytes = std::unexpected(os_text(-cqe->res));
    }
    io_uring_cqe_seen(&ring_, cqe);
    --in_flight_;
    return done;
  }

 private:
  int submit() {
    const int rc = retried([&] { return io_uring_submit(&ring_); });
    if (rc > 0) unsubmitted_ -= std::min<unsigned>(static_cast<unsigned>(rc), unsubmitted_);
    return rc;
  }

  int fd_;
  TransferKind kind_;
  std::vector<iovec> vectors_;  // one per slot, read by the kernel at submission
  io_uring ring_{};
  bool ring_ready_ = false;
  unsigned unsubmitted_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<TransferQueue>, FileError> open_system_queue(const ScratchFile& file,
                                                                           TransferKind kind, unsigned depth) {
  auto queue = std::make_unique<UringQueue>(static_cast<int>(file.native_handle()), kind, depth);
  if (auto ready = queue->set_up(); !ready) return std::unexpected(ready.error());
  return queue;
}

}  // namespace hv::platform
