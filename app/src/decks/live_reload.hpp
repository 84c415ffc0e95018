#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/file_kind.hpp"

namespace oxmira {

// When a deck window reloads itself after its file changed: once the writes have been quiet
// for a moment, only when the file is a regular file that differs from the one last loaded, and
// never under an open script dialog (the reload waits for it to close).
class LiveReload {
 public:
  static constexpr std::chrono::milliseconds quiet{200};

  // `loaded`: the file as it was before the window first read it.
  explicit LiveReload(std::optional<FileStamp> loaded) : loaded_(loaded) {}

  // The file changed. Hand the ticket to `settle` once `quiet` has passed.
  std::uint64_t changed() { return ++ticket_; }
  // The quiet time of `ticket` is over and the file is now `file` (nothing: no regular file):
  // true when the window is to reload now.
  bool settle(std::uint64_t ticket, std::optional<FileStamp> file);
  void dialog_opened() { ++dialogs_; }
  // A script dialog closed: true when a reload waited for it and is to happen now.
  bool dialog_closed(std::optional<FileStamp> file);

 private:
  bool reloads(std::optional<FileStamp> file);

  std::uint64_t ticket_ = 0;
  int dialogs_ = 0;
  bool waiting_ = false;
  // A watch also hears of writes made just before it began, and a file may be touched without
  // changing: only a file unlike the last one loaded is worth a reload.
  std::optional<FileStamp> loaded_;
};

// The URL a live reload loads: the deck's own URL with the page's fragment, when the page
// still shows this deck and has one, so decks that keep their slide there stay on it.
std::string live_reload_url(std::string_view deck_id, std::string_view current_url);

}  // namespace oxmira
