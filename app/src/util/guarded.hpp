#pragma once

#include <mutex>
#include <utility>

namespace oxmira {

// A value that is only reached while its own mutex is held, for the length of one call.
template <typename T>
class Guarded {
 public:
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace oxmira
