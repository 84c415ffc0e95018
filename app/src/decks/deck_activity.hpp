#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "decks/blocked_requests.hpp"
#include "decks/live_reload.hpp"
#include "platform/shell.hpp"

namespace oxmira {

class App;

// The bar of a deck window whose page's process ended without the program asking.
inline constexpr std::string_view deck_crashed_text = "This deck stopped working.";
inline constexpr std::string_view deck_out_of_memory_text =
    "This deck stopped: it used too much memory.";
inline constexpr std::string_view reload_deck_button = "Reload Deck";

// What a deck window does on its own: it reloads when its file is saved, it tells the user what
// the sandbox kept the deck from reaching, and that the deck stopped if its page's process died.
// Runs on the main thread.
class DeckActivity final : public DeckWindowObserver,
                           public std::enable_shared_from_this<DeckActivity> {
 public:
  DeckActivity(std::weak_ptr<App> app, std::string deck_id, std::filesystem::path file,
               std::string title);
  ~DeckActivity() override;

  void file_changed() override;
  void script_dialog(bool open) override;
  void page_committed() override;
  void request_blocked(const std::string& host) override;
  void bar_button_chosen() override;
  void page_ended(PageEnd why) override;

 private:
  void reload(App& app);
  // A saved deck may have a new title: the window and the log lines take it.
  void follow_title(App& app);
  void write_log(App& app);
  bool network_allowed(App& app) const;

  std::weak_ptr<App> app_;
  std::string id_, label_;
  std::filesystem::path file_;
  std::string title_;
  LiveReload reload_;
  bool shown_ = false;               // the page has committed once
  bool heard_before_shown_ = false;  // the file changed before then
  bool ended_ = false;               // the page's process is gone: the bar offers a reload
  BlockedRequests blocked_;
  std::string bar_text_;
  LinePacer log_pacer_;
  std::uint64_t load_ = 0;  // counts committed pages, so a late log step knows its load
};

}  // namespace oxmira
