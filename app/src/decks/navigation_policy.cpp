/*
 * Decides, URL by URL, where deck and presenter windows may navigate and which links go to the
 * system. decide_deck_navigation is the base rule. presenter_may_navigate keeps only its allow.
 * decide_new_window applies the presenter cap. A URL with no scheme, or one that is not listed,
 * ends in deny or refuse.
 */
#include "decks/navigation_policy.hpp"

#include "decks/deck_protocol.hpp"

namespace oxmira {
namespace {

bool is_own_deck(std::string_view url, std::string_view deck_id) {
  const auto parsed = parse_url(url);
  // The scheme, an authority and a host equal to this deck's id are all required, so another
  // deck's oxdeck URL fails.
  return parsed && parsed->scheme == DECK_SCHEME && parsed->has_authority &&
         parsed->host == deck_id;
}

bool is_external(std::string_view url) {
  const auto parsed = parse_url(url);
  return parsed && is_external_link(*parsed);
}

}  // namespace

bool is_external_link(const ParsedUrl& url) {
  return url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto" ||
         url.scheme == "tel";
}

bool is_pointer_link_click(const NavigationRequest& request) {
  return request.type == NavigationType::link_clicked && request.mouse_button != 0 &&
         request.user_gesture && request.frame == FrameKind::main && request.pointer_click;
}

DeckNavigation decide_deck_navigation(const NavigationRequest& request, std::string_view deck_id) {
  const auto scheme = url_scheme(request.url);
  // A URL whose scheme cannot be read is denied outright.
  if (!scheme) return DeckNavigation::deny;
  if (*scheme == DECK_SCHEME)
    return is_own_deck(request.url, deck_id) ? DeckNavigation::allow : DeckNavigation::deny;
  // about: pages are allowed in any frame.
  if (*scheme == "about") return DeckNavigation::allow;
  // The deck's own policy allows these documents in its frames; never as the page itself.
  if (*scheme == "data" || *scheme == "blob")
    return request.frame == FrameKind::main ? DeckNavigation::deny : DeckNavigation::allow;
  // Both tests must hold: a script or key press that leads to https is denied rather than handed
  // on.
  if (is_external(request.url) && is_pointer_link_click(request))
    return DeckNavigation::hand_to_system;
  return DeckNavigation::deny;
}

NewWindowChoice decide_new_window(const NewWindowRequest& request, std::string_view deck_id) {
  const auto& navigation = request.navigation;
  const auto scheme = url_scheme(navigation.url);
  // The scheme is optional, and comparing an empty one with "about" is false. With 3 presenters
  // open the cap of 4 still allows one more; with 4 open the request is refused.
  if (scheme == "about" || is_own_deck(navigation.url, deck_id))
    return request.open_presenters < max_presenters_per_deck ? NewWindowChoice::presenter
                                                             : NewWindowChoice::refuse;
  if (is_external(navigation.url) && is_pointer_link_click(navigation))
    return NewWindowChoice::hand_to_system;
  return NewWindowChoice::refuse;
}

bool presenter_may_navigate(const NavigationRequest& request, std::string_view deck_id) {
  // Because hand_to_system counts as false here, a presenter never passes a link to the system.
  return decide_deck_navigation(request, deck_id) == DeckNavigation::allow;
}

}  // namespace oxmira
