#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace oxmira {

// Runs tasks one after another, in the order they were posted, off the caller's thread. A
// thread is started when work arrives and ends when the queue is empty, so none lingers.
class SerialWorker {
 public:
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Failing to start the thread is fatal, as for every thread the program needs.
  void post(std::function<void()> task);

  // Waits until every task posted so far has run.
  void wait_idle();

 private:
  // Shared with the thread, which may outlive the worker (a task can hold the last reference
  // to the worker's owner).
  struct Queue {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool running = false;
  };
  static void drain(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace oxmira
