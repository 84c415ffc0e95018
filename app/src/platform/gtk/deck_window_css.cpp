#include "platform/gtk/deck_window_css.hpp"

#include <fmt/format.h>

namespace oxmira::gtk {

std::string deck_background_css(const Rgba& colour) {
  // The menu bar sits on the deck's dark background, so its titles get a light colour.
  return fmt::format(
      "window.deck {{ background-color: rgba({},{},{},{:.3f}); }}"
      " window.deck menubar > item {{ color: #eceef3; }}",
      colour.red, colour.green, colour.blue, colour.alpha / 255.0);
}

}  // namespace oxmira::gtk
