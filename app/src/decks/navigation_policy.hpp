#pragma once

#include <string_view>

#include "util/url.hpp"

namespace oxmira {

// http, https, mailto and tel: the links that belong to the system, not to a deck.
bool is_external_link(const ParsedUrl& url);

enum class DeckNavigation { allow, deny, hand_to_system };

// What a deck window does with a navigation to `url`. External links go to the system only
// when a user action is behind them, so a deck's script cannot send data out that way.
DeckNavigation decide_deck_navigation(std::string_view url, std::string_view deck_id,
                                      bool user_gesture);

enum class NewWindowChoice { presenter, refuse, hand_to_system };

// What a deck window does when its page asks for a new window showing `url`.
NewWindowChoice decide_new_window(std::string_view url, bool user_gesture);

// Presenter windows stay on about: pages.
bool presenter_may_navigate(std::string_view url);

}  // namespace oxmira
