#include "server/limits.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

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

sockaddr_storage address(const char* text) {
  sockaddr_storage s{};
  if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
    s.ss_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr), 1) << text;
    s.ss_family = AF_INET6;
  }
  return s;
}

TEST(AddressKey, OneKeyPerHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      // One host is commonly given a whole /64: every address in it counts as one.
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const auto& [text, key] : cases) {
    const sockaddr_storage s = address(text);
    EXPECT_EQ(address_key(reinterpret_cast<const sockaddr*>(&s)), key) << text;
  }
  EXPECT_EQ(address_key(nullptr), "?");
}

}  // namespace
}  // namespace hv::server
