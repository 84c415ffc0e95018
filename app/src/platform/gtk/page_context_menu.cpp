/*
 * Removes from a page's right-click menu every item whose stock action opens or downloads a link,
 * image, frame, video or audio, then drops the separators left stray. prune_page_context_menu
 * attaches on_context_menu to the view's signal, and the handler edits the menu in place before
 * WebKit shows it.
 */
#include "platform/gtk/page_context_menu.hpp"

#include <vector>

namespace oxmira::gtk {
namespace {

bool leaves_the_deck(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  // Items are collected first and removed after the walk, because removing them while iterating
  // the menu's own item list would change that list under the loop.
  std::vector<WebKitContextMenuItem*> gone;
  bool after_item = false;  // a separator only between two items
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    // For Open Link, separator, Copy, separator, separator, Download: Open Link goes, the first
    // separator goes with no item before it, Copy stays, the next separator stays, the doubled one
    // goes and Download goes. The trailing separator left behind is removed below.
    if (leaves_the_deck(webkit_context_menu_item_get_stock_action(item)) ||
        (separator && !after_item))
      gone.push_back(item);
    else
      after_item = !separator;
  }
  for (auto* item : gone) webkit_context_menu_remove(menu, item);
  // A separator left last.
  if (GList* last = g_list_last(webkit_context_menu_get_items(menu));
      last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  return FALSE;  // shown with what is left; a menu left empty is not shown
}

}  // namespace

void prune_page_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace oxmira::gtk
