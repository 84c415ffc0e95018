#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxmira {

class App;

// "{title}.pdf" for the save dialog, made safe as a file name; the deck file's stem (or "deck")
// stands in for a title that leaves nothing.
std::string pdf_default_name(std::string_view title, const std::filesystem::path& deck_path);

// Asks where to save a PDF of the focused deck; the printing happens in finish_export_pdf.
void export_pdf(App& app);

// The save dialog's completion: prints the deck window's page to the chosen file.
void finish_export_pdf(App& app, const std::string& label,
                       const std::optional<std::string>& chosen);

}  // namespace oxmira
