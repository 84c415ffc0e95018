#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxmira {

// When a deck window reloads itself after its file changed: once the writes have been quiet
// for a moment, only when the file is a regular file, and never under an open script dialog
// (the reload waits for it to close).
class LiveReload {
 public:
  static constexpr std::chrono::milliseconds quiet{200};

  // The file changed. Hand the ticket to `settle` once `quiet` has passed.
  std::uint64_t changed() { return ++ticket_; }
  // The quiet time of `ticket` is over: true when the window is to reload now.
  bool settle(std::uint64_t ticket, bool regular_file);
  void dialog_opened() { ++dialogs_; }
  // A script dialog closed: true when a reload waited for it and is to happen now.
  bool dialog_closed(bool regular_file);

 private:
  std::uint64_t ticket_ = 0;
  int dialogs_ = 0;
  bool waiting_ = false;
};

// The URL a live reload loads: the deck's own URL with the page's fragment, when the page
// still shows this deck and has one, so decks that keep their slide there stay on it.
std::string live_reload_url(std::string_view deck_id, std::string_view current_url);

}  // namespace oxmira
