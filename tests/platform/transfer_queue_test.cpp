// Transfers kept in flight on a scratch file, in both forms: each lands at
// its own offset from its own slot's block, a read past the end is no
// failure, and a queue dropped with transfers in flight waits for them.

#include "platform/transfer_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/aligned_buffer.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

using hv::testing::FixtureRoot;

struct Form {
  const char* name;
  QueueOpener open;
};
const Form kForms[] = {{"system queue", open_transfer_queue}, {"worker threads", open_thread_queue}};

constexpr unsigned kDepth = 8;
constexpr unsigned kBlocks = 40;  // not a multiple of the depth: the last round is partial

// Transfer k goes to block (k * 7) % kBlocks (every block once, out of
// order) and carries the byte k + 1.
uint64_t offset_of(unsigned k) { return uint64_t{k * 7 % kBlocks} * kQueueBlockBytes; }
std::byte byte_of(unsigned k) { return std::byte(k + 1); }

// Runs kBlocks transfers with the queue kept full: each finished slot takes
// the next transfer at once. `check` sees each finished transfer and the k
// that its slot carried.
template <class Fill, class Check>
void stream(TransferQueue& q, Fill&& fill, Check&& check) {
  std::vector<unsigned> carried(q.depth());
  unsigned next = 0;
  auto start = [&](unsigned slot) {
    fill(q.block(slot), next);
    carried[slot] = next;
    ASSERT_TRUE(q.start(slot, offset_of(next++)));
  };
  for (unsigned slot = 0; slot < q.depth() && next < kBlocks; ++slot) start(slot);
  while (q.in_flight() > 0) {
    auto done = q.next_finished();
    ASSERT_TRUE(done) << done.error();
    ASSERT_LT(done->slot, q.depth());
    check(*done, carried[done->slot]);
    if (next < kBlocks) start(done->slot);
  }
  EXPECT_EQ(next, kBlocks);
}

TEST(TransferQueue, EachTransferAtItsOffsetFromItsSlot) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FixtureRoot root;
    auto file = create_scratch_file(root.path(), "queue.bin");
    ASSERT_TRUE(file) << file.error();
    {
      auto writes = form.open(*file, TransferKind::write, kDepth);
      ASSERT_TRUE(writes) << writes.error();
      // This machine's kernel offers io_uring: the system's queue is used.
      EXPECT_EQ(writes->fallback_reason, "");
      ASSERT_EQ(writes->queue->depth(), kDepth);
      stream(
          *writes->queue, [](std::span<std::byte> b, unsigned k) { std::ranges::fill(b, byte_of(k)); },
          [](const FinishedTransfer& done, unsigned) { EXPECT_EQ(done.bytes.value_or(0), kQueueBlockBytes); });
    }
    AlignedBuffer in(kQueueBlockBytes);
    for (unsigned k = 0; k < kBlocks; ++k) {
      ASSERT_EQ(file->read_at(offset_of(k), in.bytes()).value_or(0), kQueueBlockBytes);
      EXPECT_TRUE(std::ranges::all_of(in.bytes(), [&](std::byte b) { return b == byte_of(k); })) << k;
    }

    auto reads = form.open(*file, TransferKind::read, kDepth);
    ASSERT_TRUE(reads) << reads.error();
    TransferQueue& q = *reads->queue;
    stream(
        q, [](std::span<std::byte> b, unsigned) { std::ranges::fill(b, std::byte{0}); },
        [&](const FinishedTransfer& done, unsigned k) {
          EXPECT_EQ(done.bytes.value_or(0), kQueueBlockBytes);
          const std::span<std::byte> b = q.block(done.slot);
          EXPECT_TRUE(std::ranges::all_of(b, [&](std::byte x) { return x == byte_of(k); })) << k;
        });
  }
}

// A read past the end moves nothing and is no failure; with nothing in
// flight there is nothing to wait for.
TEST(TransferQueue, ReadPastTheEndAndNothingInFlight) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FixtureRoot root;
    auto file = create_scratch_file(root.path(), "queue.bin");
    ASSERT_TRUE(file) << file.error();
    AlignedBuffer out(4 * kQueueBlockBytes);
    std::ranges::fill(out.bytes(), std::byte{1});
    ASSERT_TRUE(file->write_all_at(0, out.bytes()));
    auto opened = form.open(*file, TransferKind::read, kDepth);
    ASSERT_TRUE(opened) << opened.error();
    TransferQueue& q = *opened->queue;
    EXPECT_FALSE(q.next_finished());
    ASSERT_TRUE(q.start(5, 1 << 20));
    auto end = q.next_finished();
    ASSERT_TRUE(end) << end.error();
    EXPECT_EQ(end->slot, 5u);
    EXPECT_EQ(end->bytes.value_or(99), 0u);
    EXPECT_EQ(q.in_flight(), 0u);
  }
}

// Dropped with every slot in flight, the queue waits for the transfers
// before its blocks go; the file is still whole and usable after.
TEST(TransferQueue, DroppedWithTransfersInFlight) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FixtureRoot root;
    auto file = create_scratch_file(root.path(), "queue.bin");
    ASSERT_TRUE(file) << file.error();
    for (TransferKind kind : {TransferKind::write, TransferKind::read}) {
      auto opened = form.open(*file, kind, 32);
      ASSERT_TRUE(opened) << opened.error();
      for (unsigned slot = 0; slot < 32; ++slot) {
        std::ranges::fill(opened->queue->block(slot), std::byte{0x5A});
        ASSERT_TRUE(opened->queue->start(slot, uint64_t{slot} * kQueueBlockBytes));
      }
      EXPECT_EQ(opened->queue->in_flight(), 32u);
    }
    AlignedBuffer in(kQueueBlockBytes);
    ASSERT_EQ(file->read_at(31 * kQueueBlockBytes, in.bytes()).value_or(0), kQueueBlockBytes);
    EXPECT_EQ(in.data()[0], std::byte{0x5A});
  }
}

}  // namespace
}  // namespace hv::platform
