#pragma once
// What one client may take from the server, kept in memory: token buckets per
// address and one shared bucket, in tables of bounded size. A restart forgets
// them, which only ever lets a client in sooner.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv::server {

using SteadyClock = std::chrono::steady_clock;

// `burst` tokens at most, refilled evenly at `burst` per `period`; a burst of
// 0 refuses everything.
class TokenBucket {
 public:
  TokenBucket(size_t burst, std::chrono::seconds period, SteadyClock::time_point now);
  bool take(SteadyClock::time_point now);
  void give_back();
  // True when it has refilled completely: forgetting it changes nothing.
  bool full(SteadyClock::time_point now) const;
  bool available(SteadyClock::time_point now) const;

 private:
  void refill(SteadyClock::time_point now);
  double tokens_;
  double burst_;
  double per_second_;
  SteadyClock::time_point at_;
};

// One bucket per key, at most `max_keys` of them: when a new key finds the
// table full, the key seen least recently is forgotten. An attacker with more
// addresses than that can reset its own budgets, never enlarge the table.
class KeyedLimiter {
 public:
  KeyedLimiter(size_t burst, std::chrono::seconds period, size_t max_keys = 1 << 16);
  bool take(std::string_view key, SteadyClock::time_point now = SteadyClock::now());
  // Whether a take would succeed, without taking.
  bool allows(std::string_view key, SteadyClock::time_point now = SteadyClock::now()) const;
  // Returns a token taken for something that did not happen after all.
  void give_back(std::string_view key);
  size_t keys() const;

 private:
  struct Entry {
    TokenBucket bucket;
    std::list<std::string>::iterator age;
  };
  size_t burst_;
  std::chrono::seconds period_;
  size_t max_keys_;
  mutable std::mutex mutex_;
  std::list<std::string> by_age_;  // most recently seen first
  std::unordered_map<std::string, Entry> entries_;
};

// One bucket for all clients.
class SharedLimiter {
 public:
  SharedLimiter(size_t burst, std::chrono::seconds period);
  bool take(SteadyClock::time_point now = SteadyClock::now());
  // Returns a token taken for something that did not happen after all.
  void give_back();

 private:
  std::mutex mutex_;
  TokenBucket bucket_;
};

// The settings of the limits the routes apply, each a command-line option.
struct RouteLimits {
  // Below the store's limit per machine, so that one address replaying a
  // machine's seed request cannot use up that machine's seeds.
  size_t seeds_per_address = 6;
  size_t uploads_per_address = 30;
  std::chrono::seconds address_window = std::chrono::minutes(10);
  size_t seeds_per_minute = 120;  // all clients together
  // Signed requests whose signature does not verify, per address: each
  // costs an HMAC of its body, so their number is bounded too, apart from
  // the budgets above, which they never touch.
  size_t refused_per_address = 60;
};

// A request head must keep coming once its first bytes are in: a browser
// sends its head in one packet, while a client that trickles one header line
// every two seconds (as slow-header attacks do) would otherwise hold its
// connection until the head deadline. After a grace of two seconds for a
// slow link, each 500 bytes buy one more second: the rule of web servers'
// request-timeout modules.
inline constexpr std::chrono::seconds kHeadRateGrace{2};
inline constexpr double kHeadMinBytesPerSecond = 500;

// Whether a head of which `bytes` arrived in the `elapsed` time since its
// first byte is too slow to wait for.
bool head_too_slow(std::chrono::duration<double> elapsed, uint64_t bytes);

// When the connection table is this full, each new connection closes the
// connection that has been sending its head longest: seven eighths, so that
// the table never fills and an ordinary client always gets a place.
inline constexpr size_t nearly_full(size_t max_connections) { return max_connections - max_connections / 8; }

class Store;

// One budget the routes draw from: `burst` tokens for each key, refilled
// evenly over `period`. `name` tells its keys apart from other budgets' where
// a store keeps them.
struct BudgetRule {
  std::string name;
  size_t burst = 0;
  std::chrono::seconds period{0};
};

// A token wanted from the budget `rule` (an index into the rules) for `key`.
struct BudgetDraw {
  size_t rule = 0;
  std::string_view key;
};

// The budgets of the routes, per key: kept in this process or, when the
// store shares them, in the database for every server process on it.
class Budgets {
 public:
  virtual ~Budgets() = default;
  // A token from each draw's bucket, or from none of them: nothing when all
  // were taken, else the index of the first draw whose bucket had none
  // left. An error when shared budgets cannot be reached.
  virtual std::expected<std::optional<size_t>, std::string> take(std::span<const BudgetDraw> draws) = 0;
  // Returns a token taken for something that did not happen after all.
  virtual void give_back(const BudgetDraw& draw) = 0;
};

std::unique_ptr<Budgets> make_budgets(Store& store, std::vector<BudgetRule> rules);

}  // namespace hv::server
