#include "library/library_window.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "system/log.hpp"

namespace oxmira {

void show_library(App& app) {
  auto& shell = app.shell();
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
                                                                   .min_inner_size = {520, 420}});
  if (!created) {
    log_line(app, fmt::format("error: could not open library: {}", created.error()));
    return;
  }
  (void)shell.focus_window(library_label);
}

}  // namespace oxmira
