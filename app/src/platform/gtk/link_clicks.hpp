#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

// What a page itself saw of the links its user activated. WebKit reports neither the frame of a
// navigation nor whether a key or a pointer activated a link, so a script of ours watches for
// trusted click events from a script world of its own, where the page's scripts cannot reach
// it, and reports each activated link.
namespace oxmira::gtk {

struct LinkClick {
  std::string url;          // the link's resolved address
  bool main_frame = false;  // the link sat in the top frame
  bool pointer = false;     // a pointer press activated it, not Enter on a focused link
};

// The channel that carries the reports.
inline constexpr const char* link_click_message = "oxmiraLinkClick";

// Adds the watcher to every frame of the pages that `manager` serves; `on_report` is its
// "script-message-received" handler, called with `data`.
void watch_link_clicks(WebKitUserContentManager* manager, GCallback on_report, gpointer data);

// A report as the shell may trust it: nothing when it is not one of ours in shape.
std::optional<LinkClick> read_link_click(JSCValue* message);

}  // namespace oxmira::gtk
