/*
 * Exercises a channel in which one Receiver hands out Senders and is polled through try_receive,
 * which returns nullopt instead of waiting when nothing is queued.
 */
#include "ui/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hv {
namespace {

std::vector<int> drain(Receiver<int>& rx) {
  std::vector<int> out;
  while (auto m = rx.try_receive()) out.push_back(*m);
  return out;
}

TEST(Channel, DeliversInSendingOrderWithoutBlocking) {
  Receiver<int> rx;
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  Sender<int> a = rx.sender();
  Sender<int> b = rx.sender();
  EXPECT_TRUE(a.send(1));
  EXPECT_TRUE(b.send(2));
  EXPECT_TRUE(a.send(3));
  EXPECT_EQ(drain(rx), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rx.try_receive(), std::nullopt);
}

TEST(Channel, ReplacedReceiverDropsQueuedAndLaterMessages) {
  Receiver<int> rx;
  Sender<int> old_run = rx.sender();
  old_run.send(1);
  // Replacing the receiver discards the queued 1 and cuts off old_run, whose next send returns
  // false; only a sender taken from the new receiver reaches it.
  rx = Receiver<int>();
  Sender<int> new_run = rx.sender();
  EXPECT_FALSE(old_run.send(2));
  EXPECT_TRUE(new_run.send(3));
  EXPECT_EQ(drain(rx), (std::vector<int>{3}));
}

TEST(Channel, SendersOnManyThreadsKeepTheirOwnOrder) {
  Receiver<int> rx;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([tx = rx.sender(), t] {
      for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
    });
  }
  std::vector<int> got;
  // Polls while the senders are still running; a lost message would keep this loop from ending.
  while (got.size() < size_t(kThreads * kEach)) {
    std::vector<int> more = drain(rx);
    got.insert(got.end(), more.begin(), more.end());
  }
  for (auto& t : threads) t.join();
  std::vector<int> last(kThreads, -1);
  // Integer division recovers the sending thread, as in 4001 / 2000 = 2, and the values of one
  // thread must keep rising.
  for (int v : got) {
    EXPECT_GT(v, last[v / kEach]);
    last[v / kEach] = v;
  }
  EXPECT_EQ(drain(rx), std::vector<int>{});
}

}  // namespace
}  // namespace hv
