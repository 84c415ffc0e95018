/*
 * Keeps a single library window under the label library_label. An existing window is shown,
 * unminimised and focused in that order. Otherwise a new window is built from fixed settings and
 * the platform's words, then focused. A failed creation is only logged.
 */
#include "library/library_window.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "system/log.hpp"
#include "system/platform_words.hpp"

namespace oxmira {
namespace {

LibraryPageWords page_words() {
  const auto& words = platform_words();
  // The platform words are copied into owned strings: the reveal label and the list of open keys
  // the page shows.
  return {std::string(words.reveal),
          std::vector<std::string>(words.open_keys.begin(), words.open_keys.end())};
}

}  // namespace

void show_library(App& app) {
  auto& shell = app.shell();
  // Reusing the existing window keeps the label unique, since a second window under the same label
  // is never created here.
  if (shell.window_exists(library_label)) {
    (void)shell.show_window(library_label);
    (void)shell.unminimize_window(library_label);
    (void)shell.focus_window(library_label);
    return;
  }
  auto created = shell.create_library_window(LibraryWindowSettings{.label = library_label,
                                                                   .page = "index.html",
                                                                   .title = "Oxmira",
                                                                   .inner_size = {780, 600},
                                                                   .min_inner_size = {520, 420},
                                                                   .words = page_words()});
  // The failure is logged only; the user sees no dialog, and no focus is attempted.
  if (!created) {
    log_line(app, fmt::format("error: could not open library: {}", created.error()));
    return;
  }
  (void)shell.focus_window(library_label);
}

}  // namespace oxmira
