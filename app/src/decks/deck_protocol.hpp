#pragma once

#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace oxmira {

class App;

inline constexpr std::string_view DECK_SCHEME = "oxdeck";

inline constexpr std::string_view CSP_STRICT =
    "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' data: blob:; style-src "
    "'unsafe-inline' data: blob:; img-src data: blob:; font-src data: blob:; media-src data: "
    "blob:; connect-src data: blob:; worker-src data: blob:; child-src 'self' data: blob:; "
    "frame-src 'self' data: blob:; form-action 'none'; base-uri 'none'";

inline constexpr std::string_view CSP_OPEN =
    "default-src * data: blob: 'unsafe-inline' 'unsafe-eval'; form-action 'none'; base-uri "
    "'none'";

// The page URL of a deck window: oxdeck://<id>/
std::string deck_url(std::string_view deck_id);

// Answers one request on the deck scheme: the deck file with its policy, or a bare 404.
SchemeResponse serve_deck(App& app, std::string_view uri);

// The deck-scheme handler: serves each request on a thread of its own, and only to the deck's
// own window (`from_window`, its label) and its presenters; any other asker gets a 404.
void handle_deck_request(App& app, std::string uri, std::string_view from_window,
                         SchemeResponder respond);

}  // namespace oxmira
