// The Linux forms where the system says no: a device that refuses a
// transfer gives its error text back through either form, and where a
// seccomp policy refuses io_uring (as container runtimes do) the queue falls
// back to worker threads, says why, and still moves the data.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <thread>

#include "core/aligned_buffer.h"
#include "platform/transfer_queue.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

// The cache-bypassing descriptor refuses an offset off the block grid, which
// io_uring reports when the transfer comes back and pread at once.
TEST(TransferQueue, RefusedTransferComesBackWithItsText) {
  for (QueueOpener open : {open_transfer_queue, open_thread_queue}) {
    hv::testing::FixtureRoot root;
    auto file = create_scratch_file(root.path(), "queue.bin");
    ASSERT_TRUE(file) << file.error();
    AlignedBuffer out(4 * kQueueBlockBytes);
    ASSERT_TRUE(file->write_all_at(0, out.bytes()));
    auto opened = open(*file, TransferKind::read, 4);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->queue->start(3, 100));
    auto done = opened->queue->next_finished();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->slot, 3u);
    ASSERT_FALSE(done->bytes);
    EXPECT_EQ(done->bytes.error(), "Invalid argument");
  }
}

// Makes io_uring_setup fail with EPERM for the calling thread and the
// threads it starts afterwards; every other call is let through.
bool refuse_io_uring_here() {
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(TransferQueue, RefusedIoUringFallsBackToWorkerThreads) {
  hv::testing::FixtureRoot root;
  auto file = create_scratch_file(root.path(), "queue.bin");
  ASSERT_TRUE(file) << file.error();
  // The policy lives and dies with a thread of its own, so the rest of the
  // test program keeps io_uring.
  std::thread refused([&] {
    ASSERT_TRUE(refuse_io_uring_here());
    auto system = open_system_queue(*file, TransferKind::write, 4);
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error(), "io_uring: Operation not permitted");

    auto opened = open_transfer_queue(*file, TransferKind::write, 4);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->fallback_reason, "io_uring: Operation not permitted");
    TransferQueue& q = *opened->queue;
    for (unsigned slot = 0; slot < 4; ++slot) {
      std::ranges::fill(q.block(slot), std::byte(slot + 1));
      ASSERT_TRUE(q.start(slot, uint64_t{3 - slot} * kQueueBlockBytes));
    }
    for (unsigned n = 0; n < 4; ++n) {
      auto done = q.next_finished();
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(done->bytes.value_or(0), kQueueBlockBytes);
    }
  });
  refused.join();
  AlignedBuffer in(kQueueBlockBytes);
  for (unsigned slot = 0; slot < 4; ++slot) {
    ASSERT_EQ(file->read_at(uint64_t{3 - slot} * kQueueBlockBytes, in.bytes()).value_or(0), kQueueBlockBytes);
    EXPECT_EQ(in.data()[4095], std::byte(slot + 1)) << slot;
  }
  // Outside that thread the system's queue is there.
  EXPECT_TRUE(open_system_queue(*file, TransferKind::read, 4));
}

}  // namespace
}  // namespace hv::platform
