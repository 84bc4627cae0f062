#pragma once
// An unbounded channel with many senders and one receiver. The receiver never
// blocks. When the receiver is destroyed, whatever is still queued goes with
// it and later sends are dropped: a worker of an abandoned run keeps sending
// into nothing instead of into the next run's log.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hv {

namespace channel_detail {
template <typename T>
struct State {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
};
}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  // False when the receiver is gone and the message was dropped.
  bool send(T message) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(message));
    return true;
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() : state_(std::make_shared<channel_detail::State<T>>()) {}
  ~Receiver() { close(); }
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  Sender<T> sender() const { return Sender<T>(state_); }

  // The oldest waiting message, if any.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

}  // namespace hv
