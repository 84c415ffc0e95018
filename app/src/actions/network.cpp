#include "actions/network.hpp"

#include "app.hpp"
#include "decks/deck_protocol.hpp"

namespace oxmira {

std::optional<FocusedDeck> focused_deck(App& app) {
  for (const auto& label : app.shell().window_labels()) {
    const auto id = deck_id_of_label(label);
    if (!id) continue;
    const auto focused = app.shell().is_window_focused(label);
    if (focused && *focused) return FocusedDeck{*id, label};
  }
  return std::nullopt;
}

void toggle_network(App& app) {
  if (const auto deck = focused_deck(app)) toggle_deck_network(app, *deck);
}

void toggle_deck_network(App& app, const FocusedDeck& deck) {
  const auto allowed = app.state().decks.with([&](auto& decks) -> std::optional<bool> {
    const auto it = decks.find(deck.id);
    if (it == decks.end()) return std::nullopt;
    it->second.allow_network = !it->second.allow_network;
    return it->second.allow_network;
  });
  if (!allowed) return;
  sync_network_item(app, *allowed);
  app.shell().set_window_network(deck.label, *allowed);
  if (*allowed) {
    (void)app.shell().navigate_window(deck.label, deck_url(deck.id));
    return;
  }
  // A policy only guards the loads that start after it: what was opened while the network was
  // allowed goes with the presenter windows and the process that hold it.
  restart_deck(app, deck);
}

void restart_deck(App& app, const FocusedDeck& deck) {
  app.shell().close_presenter_windows(deck.label);
  app.shell().end_web_process(deck.label, [&app, deck] {
    (void)app.shell().navigate_window(deck.label, deck_url(deck.id));
  });
}

void sync_network_item(App& app, bool checked) {
  // Out of the lock: a window operation may wait for the main thread.
  const auto item = app.state().network_item.with([](auto& item) { return item; });
  if (item) (void)app.shell().set_menu_checked(*item, checked);
}

void apply_focus_rule(App& app, const std::string& deck_id) {
  const bool allowed = app.state().decks.with([&](auto& decks) {
    const auto it = decks.find(deck_id);
    return it != decks.end() && it->second.allow_network;
  });
  sync_network_item(app, allowed);
}

}  // namespace oxmira
