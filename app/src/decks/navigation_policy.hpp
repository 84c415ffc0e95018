#pragma once

#include <string_view>

#include "platform/shell.hpp"
#include "util/url.hpp"

namespace oxmira {

// http, https, mailto and tel: the links that belong to the system, not to a deck.
bool is_external_link(const ParsedUrl& url);

// A link that the user clicked with a mouse button in the main frame: the only navigation whose
// URL may leave the program. Key presses, scripts and sub-frames never qualify.
bool is_pointer_link_click(const NavigationRequest& request);

enum class DeckNavigation { allow, deny, hand_to_system };

// What a deck window does with a navigation. The main frame stays on the deck's own page and
// about: pages; its frames may also show data: and blob: documents.
DeckNavigation decide_deck_navigation(const NavigationRequest& request, std::string_view deck_id);

enum class NewWindowChoice { presenter, refuse, hand_to_system };

// At most this many presenter windows of one deck are open at once.
inline constexpr int max_presenters_per_deck = 4;

// What a deck window does when its page asks for a new window: a presenter window for a blank
// page or for the deck's own page, up to a cap; the system for a real click on a link.
NewWindowChoice decide_new_window(const NewWindowRequest& request, std::string_view deck_id);

// Presenter windows stay on about: pages and their deck's own page, with the deck's frames; they
// hand nothing to the system.
bool presenter_may_navigate(const NavigationRequest& request, std::string_view deck_id);

}  // namespace oxmira
