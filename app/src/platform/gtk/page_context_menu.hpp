#pragma once

#include <webkit/webkit.h>

// The right-click menu of a deck's page offers nothing that leaves the deck: WebKit downloads a
// link or an image from the program's side, where the deck's blocks never see the request, and
// the items that open a link or an image elsewhere would do nothing at all.
namespace oxmira::gtk {

void prune_page_context_menu(WebKitWebView* view);

}  // namespace oxmira::gtk
