#pragma once
// The threads that run requests which need the store, apart from the
// threads that serve connections: a stalled database then holds these, and
// the rest of the service (its metrics, its refusals, its answers that need
// no store) goes on being answered.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hv::server {

class StoreWorkers {
 public:
  // A job that waited longer than `max_wait` for a thread is not run: the
  // store is stalled, and its client is better told so at once.
  StoreWorkers(size_t threads, size_t max_queued, std::chrono::milliseconds max_wait);
  // Runs what is queued, then joins.
  ~StoreWorkers();
  StoreWorkers(const StoreWorkers&) = delete;
  StoreWorkers& operator=(const StoreWorkers&) = delete;

  // Exactly one of the two runs, on a worker thread, or `late` at once on
  // the caller's when the queue is full or the workers have stopped.
  void submit(std::function<void()> job, std::function<void()> late);
  void stop();

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> late;
    std::chrono::steady_clock::time_point queued;
  };
  void work();

  size_t max_queued_;
  std::chrono::milliseconds max_wait_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace hv::server
