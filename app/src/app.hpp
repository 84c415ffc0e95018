#pragma once

#include <memory>

#include "decks/app_state.hpp"
#include "platform/shell.hpp"
#include "util/serial_worker.hpp"

namespace oxmira {

// The application handle: the shared state and the shell. It lives until the process ends;
// threads that outlive a call hold it through `handle()`.
class App : public std::enable_shared_from_this<App> {
 public:
  static std::shared_ptr<App> create(std::shared_ptr<Shell> shell) {
    return std::make_shared<App>(Key{}, std::move(shell));
  }

 private:
  struct Key {};

 public:
  App(Key, std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}

  Shell& shell() { return *shell_; }
  AppState& state() { return state_; }
  std::shared_ptr<App> handle() { return shared_from_this(); }
  // Reads and inspects decks off the caller's thread, one request after another.
  SerialWorker& deck_opener() { return deck_opener_; }

 private:
  std::shared_ptr<Shell> shell_;
  AppState state_;
  SerialWorker deck_opener_;
};

}  // namespace oxmira
