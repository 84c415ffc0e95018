#pragma once

#include <filesystem>
#include <string>

namespace oxmira {

class App;

// The one road by which a file becomes a deck window. Safe on any thread; returns once the
// request is logged and queued (or parked before readiness): the deck opener's worker reads it,
// makes its window and reports its own failures through error_dialog.
void open_deck(App& app, std::filesystem::path path);

// "d" + the counter's new value + the clock's sub-second nanoseconds, both lower-case hex.
std::string make_deck_id(App& app);

}  // namespace oxmira
