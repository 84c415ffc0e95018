#include "decks/navigation_policy.hpp"

#include "decks/deck_protocol.hpp"

namespace oxmira {

bool is_external_link(const ParsedUrl& url) {
  return url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto" ||
         url.scheme == "tel";
}

DeckNavigation decide_deck_navigation(std::string_view url, std::string_view deck_id,
                                      bool user_gesture) {
  const auto parsed = parse_url(url);
  if (!parsed) return DeckNavigation::deny;
  if (parsed->scheme == DECK_SCHEME && parsed->has_authority && parsed->host == deck_id)
    return DeckNavigation::allow;
  if (parsed->scheme == "about") return DeckNavigation::allow;
  if (is_external_link(*parsed))
    return user_gesture ? DeckNavigation::hand_to_system : DeckNavigation::deny;
  return DeckNavigation::deny;
}

NewWindowChoice decide_new_window(std::string_view url, bool user_gesture) {
  const auto parsed = parse_url(url);
  if (!parsed) return NewWindowChoice::refuse;
  if (parsed->scheme == "about") return NewWindowChoice::presenter;
  if (is_external_link(*parsed) && user_gesture) return NewWindowChoice::hand_to_system;
  return NewWindowChoice::refuse;
}

bool presenter_may_navigate(std::string_view url) {
  const auto parsed = parse_url(url);
  return parsed && parsed->scheme == "about";
}

}  // namespace oxmira
