#pragma once

namespace oxmira {

class App;

inline constexpr const char* library_label = "main";

// Brings the library window forward, or creates it. Safe on any thread.
void show_library(App& app);

}  // namespace oxmira
