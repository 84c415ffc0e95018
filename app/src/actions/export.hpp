#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace oxmira {

class App;

// "{stem}.html" for the save dialog; "deck" stands in for a missing or non-UTF-8 stem.
std::string export_default_name(const std::filesystem::path& deck_path);

// Asks where to save a copy of the focused deck; the copy happens in finish_export.
void export_html(App& app);

// The save dialog's completion: copies the deck file to the chosen location.
void finish_export(App& app, const std::filesystem::path& deck_path,
                   const std::optional<std::string>& chosen);

}  // namespace oxmira
