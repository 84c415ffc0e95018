#include "decks/live_reload.hpp"

#include "decks/deck_protocol.hpp"
#include "util/url.hpp"

namespace oxmira {

bool LiveReload::settle(std::uint64_t ticket, std::optional<FileStamp> file) {
  if (ticket != ticket_) return false;  // a later change has a wait of its own
  if (dialogs_ > 0) {
    waiting_ = true;
    return false;
  }
  return reloads(file);
}

bool LiveReload::dialog_closed(std::optional<FileStamp> file) {
  if (dialogs_ > 0) --dialogs_;
  if (dialogs_ > 0 || !waiting_) return false;
  waiting_ = false;
  return reloads(file);
}

bool LiveReload::reloads(std::optional<FileStamp> file) {
  if (!file || file == loaded_) return false;
  loaded_ = file;  // the reload reads it now, or something newer that has a change of its own
  return true;
}

std::string live_reload_url(std::string_view deck_id, std::string_view current_url) {
  const std::string base = deck_url(deck_id);
  const auto hash = current_url.find('#');
  if (hash == std::string_view::npos || hash + 1 == current_url.size()) return base;
  const auto url = parse_url(current_url);
  if (!url || url->scheme != DECK_SCHEME || url->host != deck_id) return base;
  return base + std::string(current_url.substr(hash));
}

}  // namespace oxmira
