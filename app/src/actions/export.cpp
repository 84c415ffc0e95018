/*
 * Exports a deck by copying its file unchanged to a place the user picks. export_html finds the
 * focused deck's file and opens a save dialog that proposes "<stem>.html" in the deck's own
 * folder. The dialog's answer goes to finish_export, which turns the chosen file URL into a path,
 * copies the deck over any file already there, and shows an error dialog when the copy fails.
 */
#include "actions/export.hpp"

#include <fmt/format.h>

#include "actions/network.hpp"
#include "app.hpp"
#include "decks/deck_info.hpp"
#include "system/log.hpp"
#include "util/catch_all.hpp"
#include "util/copy_file.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace oxmira {

std::string export_default_name(const std::filesystem::path& deck_path) {
  std::string stem = deck_path.has_filename() ? file_stem_bytes(deck_path) : std::string();
  // The UTF-8 check keeps raw file-name bytes that are not valid text out of the dialog's
  // suggested name.
  if (stem.empty() || !is_valid_utf8(stem)) stem = "deck";
  return fmt::format("{}.html", stem);
}

void export_html(App& app) {
  const auto deck = focused_deck(app);
  if (!deck) {
    error_dialog(app, "Open a deck first, then choose Export as HTML.");
    return;
  }
  const auto path = open_deck_path(app.state(), deck->id);
  // The deck can have closed between the focus lookup and here; then nothing happens and no
  // message is shown.
  if (!path) return;
  app.shell().show_save_dialog(
      SaveDialogSettings{.title = "Export a copy anyone can open in a browser",
                         .default_name = export_default_name(*path),
                         .filters = {{"HTML", {"html"}}},
                         .folder = path->parent_path()},
      // Closing the last window meanwhile must not end the program in the middle of the copy.
      [app = app.handle(), deck_path = *path,
       running = app.shell().keep_running()](std::optional<std::string> chosen) {
        catch_all([&] { finish_export(*app, deck_path, chosen); });
      });
}

void finish_export(App& app, const std::filesystem::path& deck_path,
                   const std::optional<std::string>& chosen) {
  // A cancelled dialog gives nothing, and a chosen value that file_url_to_path cannot read as a
  // path is dropped without a message.
  if (!chosen) return;
  const auto destination = file_url_to_path(*chosen);
  if (!destination) return;
  if (auto copied = copy_file_replacing(deck_path, *destination); !copied)
    error_dialog(app, fmt::format("Could not export: {}", copied.error()));
}

}  // namespace oxmira
