#pragma once

#include <optional>
#include <string>

namespace oxmira {

class App;

struct FocusedDeck {
  std::string id;
  std::string label;  // the deck window's handle
};

// The deck window that has the keyboard focus, if any.
std::optional<FocusedDeck> focused_deck(App& app);

// Flips the focused deck's network permission and reloads it under the new policy.
void toggle_network(App& app);

// The same for the deck of a given window.
void toggle_deck_network(App& app, const FocusedDeck& deck);

// Starts the deck again in a fresh page process: the presenter windows it drove close, its
// process ends with every connection it held, and its page loads anew.
void restart_deck(App& app, const FocusedDeck& deck);

// Sets the check mark of "Allow Network for This Deck".
void sync_network_item(App& app, bool checked);

// A deck window gained focus: the mark follows its permission.
void apply_focus_rule(App& app, const std::string& deck_id);

}  // namespace oxmira
