#pragma once

#include <filesystem>

#include "decks/inspect.hpp"

namespace oxmira {

class App;

// Puts a newly opened deck at the top of the recents list.
void record_open(App& app, const std::filesystem::path& canonical, const DeckInfo& info);

}  // namespace oxmira
