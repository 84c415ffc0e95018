/*
 * Shows the deck open dialog and, when it completes, turns each chosen location into a path and
 * opens those decks in order.
 */
#include "library/pick_and_open.hpp"

#include "app.hpp"
#include "decks/open_deck.hpp"
#include "util/catch_all.hpp"
#include "util/url.hpp"

namespace oxmira {

void pick_and_open(App& app) {
  app.shell().show_open_dialog(
      OpenDialogSettings{.title = "Open an Oxmira deck",
                         .filters = {{"Oxmira decks", {"oxmira", "html", "htm"}}},
                         .multiple = true},
      [app = app.handle()](std::optional<std::vector<std::string>> chosen) {
        catch_all([&] {
          // An empty optional opens nothing.
          if (!chosen) return;
          // A location that yields no path is skipped.
          for (const auto& location : *chosen)
            if (auto path = file_url_to_path(location)) open_deck(*app, std::move(*path));
        });
      });
}

}  // namespace oxmira
