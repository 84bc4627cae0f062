#include "server/store_workers.h"

namespace hv::server {

StoreWorkers::StoreWorkers(size_t threads, size_t max_queued, std::chrono::milliseconds max_wait)
    : max_queued_(max_queued), max_wait_(max_wait) {
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) threads_.emplace_back([this] { work(); });
}

StoreWorkers::~StoreWorkers() { stop(); }

void StoreWorkers::submit(std::function<void()> job, std::function<void()> late) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && queue_.size() < max_queued_) {
      queue_.push_back({std::move(job), std::move(late), std::chrono::steady_clock::now()});
      changed_.notify_one();
      return;
    }
  }
  late();
}

void StoreWorkers::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void StoreWorkers::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to answer
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (std::chrono::steady_clock::now() - job.queued > max_wait_) job.late();
    else job.run();
    lock.lock();
  }
}

}  // namespace hv::server
