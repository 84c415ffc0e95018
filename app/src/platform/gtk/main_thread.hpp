#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "util/catch_all.hpp"

namespace oxmira::gtk {

// The one way onto the main thread: `post` from anywhere; `call` runs directly when already
// there, otherwise posts and waits for the answer.
class MainThread {
 public:
  MainThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }
  void stop_accepting() { accepting_ = false; }

  // Runs `task` on the main thread, after `delay` when one is given.
  bool post(std::function<void()> task,
            std::chrono::milliseconds delay = std::chrono::milliseconds::zero()) {
    if (!accepting_) return false;
    auto* owned = std::make_unique<std::function<void()>>(std::move(task)).release();
    const GSourceFunc run = [](gpointer data) -> gboolean {
      catch_all(*static_cast<std::function<void()>*>(data));
      return G_SOURCE_REMOVE;
    };
    const GDestroyNotify release = [](gpointer data) {
      std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
    };
    if (delay > std::chrono::milliseconds::zero())
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, owned,
                         release);
    else
      g_idle_add_full(G_PRIORITY_DEFAULT, run, owned, release);
    return true;
  }

  // Runs `f` on the main thread and returns its result; `fallback` when the loop is gone.
  template <typename F, typename R = std::invoke_result_t<F>>
  R call(F&& f, R fallback) {
    if (is_current()) return f();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto answer = task->get_future();
    if (!post([task] { (*task)(); })) return fallback;
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fallback;  // the task was dropped unrun
    }
  }

  template <typename F>
  void call_void(F&& f) {
    call(
        [&f] {
          f();
          return true;
        },
        false);
  }

 private:
  std::thread::id id_;
  std::atomic<bool> accepting_{true};
};

}  // namespace oxmira::gtk
