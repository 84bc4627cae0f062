#include "server/limits.h"

#include "server/store.h"

#include <algorithm>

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

bool TokenBucket::available(SteadyClock::time_point now) const {
  const double seconds = now > at_ ? std::chrono::duration<double>(now - at_).count() : 0;
  return std::min(burst_, tokens_ + seconds * per_second_) >= 1;
}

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

bool KeyedLimiter::allows(std::string_view key, SteadyClock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(key));
  return it == entries_.end() ? burst_ >= 1 : it->second.bucket.available(now);
}

void KeyedLimiter::give_back(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(std::string(key)); it != entries_.end()) it->second.bucket.give_back();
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

bool head_too_slow(std::chrono::duration<double> elapsed, uint64_t bytes) {
  const double allowed = std::chrono::duration<double>(kHeadRateGrace).count() +
                         static_cast<double>(bytes) / kHeadMinBytesPerSecond;
  return elapsed.count() > allowed;
}

namespace {

class MemoryBudgets final : public Budgets {
 public:
  explicit MemoryBudgets(const std::vector<BudgetRule>& rules) {
    for (const BudgetRule& r : rules) limiters_.push_back(std::make_unique<KeyedLimiter>(r.burst, r.period));
  }

  std::expected<std::optional<size_t>, std::string> take(std::span<const BudgetDraw> draws) override {
    // One take at a time, so that no other sees the tokens that a refused
    // draw hands back.
    std::lock_guard lock(mutex_);
    const auto now = SteadyClock::now();
    for (size_t i = 0; i < draws.size(); ++i) {
      if (limiters_.at(draws[i].rule)->take(draws[i].key, now)) continue;
      for (size_t j = 0; j < i; ++j) limiters_[draws[j].rule]->give_back(draws[j].key);
      return i;
    }
    return std::nullopt;
  }

  void give_back(const BudgetDraw& draw) override { limiters_.at(draw.rule)->give_back(draw.key); }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<KeyedLimiter>> limiters_;  // one per rule
};

class StoreBudgets final : public Budgets {
 public:
  StoreBudgets(Store& store, std::vector<BudgetRule> rules) : store_(store), rules_(std::move(rules)) {}

  std::expected<std::optional<size_t>, std::string> take(std::span<const BudgetDraw> draws) override {
    std::vector<BudgetCharge> charges;
    for (const BudgetDraw& d : draws) {
      const BudgetRule& rule = rules_.at(d.rule);
      charges.push_back({row(d), static_cast<double>(rule.burst), static_cast<double>(rule.period.count())});
    }
    return store_.take_budgets(charges, wall_ms());
  }

  void give_back(const BudgetDraw& draw) override {
    (void)store_.give_back_budget(row(draw), static_cast<double>(rules_.at(draw.rule).burst));
  }

 private:
  std::string row(const BudgetDraw& d) const { return rules_.at(d.rule).name + " " + std::string(d.key); }
  // Processes on several machines share the budgets, so their clock is the
  // wall clock rather than each one's steady clock.
  static int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  Store& store_;
  std::vector<BudgetRule> rules_;
};

}  // namespace

std::unique_ptr<Budgets> make_budgets(Store& store, std::vector<BudgetRule> rules) {
  if (store.shares_budgets()) return std::make_unique<StoreBudgets>(store, std::move(rules));
  return std::make_unique<MemoryBudgets>(rules);
}

}  // namespace hv::server
