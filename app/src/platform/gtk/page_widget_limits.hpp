#pragma once

#include <webkit/webkit.h>

#include <cstddef>

// What a page hands the program to lay out: its message boxes, tooltips and drop-down lists.
// GTK lays them out on the main thread whatever their size, and a page's text of megabytes held
// every window of the program for minutes.
namespace oxmira::gtk {

inline constexpr std::size_t longest_page_message = 4 * 1024;  // bytes; 16 KiB of tabs took 2 s
inline constexpr unsigned most_page_menu_items = 5000;
inline constexpr std::size_t longest_page_menu = 128 * 1024;  // bytes of its labels and tips

// Keeps `view`'s page within those bounds.
void limit_page_widgets(WebKitWebView* view);

}  // namespace oxmira::gtk
