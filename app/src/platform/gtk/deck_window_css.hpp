#pragma once

#include <string>

#include "platform/shell.hpp"

// The deck window's own style. Free of GTK, and of the user's locale: GTK's CSS wants a decimal
// point where a German or French locale would print a comma.

namespace oxmira::gtk {

std::string deck_background_css(const Rgba& colour);

}  // namespace oxmira::gtk
