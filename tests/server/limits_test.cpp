#include "server/limits.h"

#include <gtest/gtest.h>

namespace hv::server {
namespace {

using namespace std::chrono_literals;

TEST(TokenBucket, RefillsEvenlyUpToItsBurst) {
  const SteadyClock::time_point t0{};
  TokenBucket b(3, 60s, t0);
  EXPECT_TRUE(b.take(t0));
  EXPECT_TRUE(b.take(t0));
  EXPECT_TRUE(b.take(t0));
  EXPECT_FALSE(b.take(t0));
  EXPECT_FALSE(b.take(t0 + 19s));  // one token every 20 s
  EXPECT_TRUE(b.take(t0 + 20s));
  EXPECT_FALSE(b.take(t0 + 21s));
  // A long pause refills the burst, never more.
  EXPECT_TRUE(b.full(t0 + 1h));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(b.take(t0 + 1h));
  EXPECT_FALSE(b.take(t0 + 1h));
  b.give_back();
  EXPECT_TRUE(b.take(t0 + 1h));
}

TEST(KeyedLimiter, KeepsABudgetPerKeyInATableOfBoundedSize) {
  const SteadyClock::time_point t0{};
  KeyedLimiter limiter(1, 600s, 2);
  EXPECT_TRUE(limiter.take("a", t0));
  EXPECT_FALSE(limiter.take("a", t0));
  EXPECT_TRUE(limiter.take("b", t0));
  EXPECT_FALSE(limiter.take("a", t0));  // "a" is now the most recently seen
  EXPECT_TRUE(limiter.take("c", t0));   // the table is full: "b" is forgotten
  EXPECT_EQ(limiter.keys(), 2u);
  EXPECT_FALSE(limiter.take("a", t0));
  EXPECT_TRUE(limiter.take("b", t0));  // forgotten, so a fresh budget
  EXPECT_EQ(limiter.keys(), 2u);
}

TEST(HeadRate, AHeadKeepsComingAtFiveHundredBytesASecondAfterTwoSeconds) {
  struct Case {
    double seconds;
    uint64_t bytes;
    bool too_slow;
  };
  const Case cases[] = {
      {0.1, 0, false},   {1.9, 10, false},   {2.0, 0, false},     {2.1, 0, true},
      {2.1, 100, false}, {4.0, 999, true},   {4.0, 1000, false},  {10.0, 3000, true},
      {10.0, 4000, false}, {60.0, 20000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(head_too_slow(std::chrono::duration<double>(c.seconds), c.bytes), c.too_slow) << c.seconds << " s "
                                                                                             << c.bytes << " B";
  }
}

}  // namespace
}  // namespace hv::server
