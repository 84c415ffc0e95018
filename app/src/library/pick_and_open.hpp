#pragma once

namespace oxmira {

class App;

// Runs the open dialog without blocking; the chosen decks open one after another on the
// dialog's completion thread.
void pick_and_open(App& app);

}  // namespace oxmira
