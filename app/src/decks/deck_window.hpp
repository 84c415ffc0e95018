#pragma once

#include <expected>
#include <string>

#include "decks/deck_info.hpp"

namespace oxmira {

class App;

// Creates and focuses the window of a registered deck; tells the user when the deck declares
// online resources. The error is the shell's text.
std::expected<void, std::string> try_open_deck(App& app, const std::string& deck_id,
                                               const DeckInfo& info);

}  // namespace oxmira
