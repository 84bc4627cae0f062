/*
 * Counts what clients use with token buckets that need no timer: a bucket stores its level and the
 * time of that level, and works out the refill when it is next asked. KeyedLimiter and
 * SharedLimiter put a mutex around that arithmetic, the first with a list that keeps its keys in
 * order of use. address_key turns a socket address into text that can serve as such a key.
 */
#include "server/limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace hv::server {

TokenBucket::TokenBucket(size_t burst, std::chrono::seconds period, SteadyClock::time_point now)
    : tokens_(static_cast<double>(burst)),
      burst_(static_cast<double>(burst)),
      per_second_(period.count() > 0 ? static_cast<double>(burst) / static_cast<double>(period.count()) : 0),
      at_(now) {}

// A time at or before at_ changes nothing, so a late caller with an older reading cannot lower the
// level. With 6 tokens per 600 seconds, 100 seconds bring back one.
void TokenBucket::refill(SteadyClock::time_point now) {
  if (now <= at_) return;
  const double seconds = std::chrono::duration<double>(now - at_).count();
  tokens_ = std::min(burst_, tokens_ + seconds * per_second_);
  at_ = now;
}

bool TokenBucket::take(SteadyClock::time_point now) {
  refill(now);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

void TokenBucket::give_back() { tokens_ = std::min(burst_, tokens_ + 1); }

bool TokenBucket::full(SteadyClock::time_point now) const {
  const double seconds = now > at_ ? std::chrono::duration<double>(now - at_).count() : 0;
  return tokens_ + seconds * per_second_ >= burst_;
}

KeyedLimiter::KeyedLimiter(size_t burst, std::chrono::seconds period, size_t max_keys)
    : burst_(burst), period_(period), max_keys_(std::max<size_t>(max_keys, 1)) {}

bool KeyedLimiter::take(std::string_view key, SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    // The map entry goes first, because its key is read from the list node that pop_back then
    // destroys. max_keys_ is at least 1, so a full table has a last node.
    if (entries_.size() >= max_keys_) {
      entries_.erase(by_age_.back());
      by_age_.pop_back();
    }
    by_age_.emplace_front(key);
    it = entries_.emplace(std::string(key), Entry{TokenBucket(burst_, period_, now), by_age_.begin()}).first;
  } else {
    // splice moves the node without invalidating iterators, so the stored age stays good.
    by_age_.splice(by_age_.begin(), by_age_, it->second.age);
  }
  return it->second.bucket.take(now);
}

size_t KeyedLimiter::keys() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

SharedLimiter::SharedLimiter(size_t burst, std::chrono::seconds period)
    : bucket_(burst, period, SteadyClock::now()) {}

bool SharedLimiter::take(SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  return bucket_.take(now);
}

void SharedLimiter::give_back() {
  std::lock_guard lock(mutex_);
  bucket_.give_back();
}

std::string address_key(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return "?";
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return text;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      in_addr v4{};
      std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, 4);
      inet_ntop(AF_INET, &v4, text, sizeof text);
      return text;
    }
    in6_addr network{};
    // Only the first 8 of 16 bytes are copied: 2001:db8:1:2::9 becomes "2001:db8:1:2::/64".
    std::memcpy(network.s6_addr, v6->sin6_addr.s6_addr, 8);
    inet_ntop(AF_INET6, &network, text, sizeof text);
    return std::string(text) + "/64";
  }
  return "?";
}

}  // namespace hv::server
