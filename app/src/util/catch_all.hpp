#pragma once

#include <cstdio>
#include <exception>

namespace oxmira {

// Runs `task` at the top of a thread or of a callback from C, where no exception may pass: a
// failure such as running out of memory ends the task, never the program.
template <typename Task>
void catch_all(Task&& task) noexcept {
  try {
    task();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "oxmira: %s\n", error.what());
  } catch (...) {
    std::fputs("oxmira: unknown failure\n", stderr);
  }
}

}  // namespace oxmira
