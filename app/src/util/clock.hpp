#pragma once

#include <chrono>
#include <cstdint>

namespace oxmira {

// Whole seconds since the Unix epoch, truncated; 0 for a clock that reads earlier.
inline std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The sub-second part of the wall-clock time in nanoseconds; 0 before the epoch.
inline std::uint32_t subsec_nanos(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return static_cast<std::uint32_t>(nanos % 1'000'000'000);
}

}  // namespace oxmira
