/*
 * Posting appends under the queue's mutex and starts a detached draining thread only when none
 * runs. That thread pops one task at a time and, under the same lock, clears `running` and wakes
 * waiters once the queue is empty, so every posted task finds a running thread.
 */
#include "util/serial_worker.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "util/catch_all.hpp"

namespace oxmira {

void SerialWorker::post(std::function<void()> task) {
  std::lock_guard lock(queue_->mutex);
  queue_->tasks.push_back(std::move(task));
  if (queue_->running) return;
  queue_->running = true;
  try {
    // The lambda copies the shared pointer, so the queue lives as long as the thread does.
    std::thread([queue = queue_] { drain(queue); }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::abort();
  }
}

void SerialWorker::wait_idle() {
  std::unique_lock lock(queue_->mutex);
  queue_->idle.wait(lock, [&] { return !queue_->running; });
}

void SerialWorker::drain(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->tasks.empty()) {
        queue->running = false;
        queue->idle.notify_all();
        return;
      }
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    // The task runs outside the lock, so it can call post itself without blocking on the mutex.
    catch_all(task);
  }
}

}  // namespace oxmira
