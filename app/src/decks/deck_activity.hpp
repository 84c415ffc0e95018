#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "decks/blocked_requests.hpp"
#include "decks/live_reload.hpp"
#include "platform/shell.hpp"

namespace oxmira {

class App;

// What a deck window does on its own: it reloads when its file is saved, and it tells the user
// what the sandbox kept the deck from reaching. Runs on the main thread.
class DeckActivity final : public DeckWindowObserver,
                           public std::enable_shared_from_this<DeckActivity> {
 public:
  DeckActivity(std::weak_ptr<App> app, std::string deck_id, std::filesystem::path file,
               std::string title);

  void file_changed() override;
  void script_dialog(bool open) override;
  void page_committed() override;
  void request_blocked(const std::string& host) override;
  void bar_button_chosen() override;

 private:
  void reload(App& app);
  void write_log(App& app);
  bool network_allowed(App& app) const;

  std::weak_ptr<App> app_;
  std::string id_, label_;
  std::filesystem::path file_;
  std::string title_;
  LiveReload reload_;
  bool shown_ = false;               // the page has committed once
  bool heard_before_shown_ = false;  // the file changed before then
  BlockedRequests blocked_;
  std::string bar_text_;
  LinePacer log_pacer_;
  std::uint64_t load_ = 0;  // counts committed pages, so a late log step knows its load
};

}  // namespace oxmira
