#include "platform/gtk/page_widget_limits.hpp"

#include <cstring>

namespace oxmira::gtk {
namespace {

std::size_t length(const char* text) {
  return text ? std::strlen(text) : 0;
}

// A message too long to lay out is answered unseen, as Cancel would answer it: the alert
// closes, confirm() says no, prompt() gets nothing. Leaving a page is the user's own doing.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (length(webkit_script_dialog_get_message(dialog)) <= longest_page_message) return FALSE;
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

// A list too long to lay out does not open.
gboolean on_option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer) {
  const unsigned count = webkit_option_menu_get_n_items(menu);
  std::size_t bytes = 0;
  for (unsigned i = 0; i < count && i < most_page_menu_items && bytes <= longest_page_menu; ++i) {
    auto* item = webkit_option_menu_get_item(menu, i);
    bytes += length(webkit_option_menu_item_get_label(item)) +
             length(webkit_option_menu_item_get_tooltip(item));
  }
  if (count <= most_page_menu_items && bytes <= longest_page_menu) return FALSE;
  webkit_option_menu_close(menu);
  return TRUE;
}

}  // namespace

void limit_page_widgets(WebKitWebView* view) {
  // Before any other handler: one that passes a dialog on would have it shown.
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "show-option-menu", G_CALLBACK(on_option_menu), nullptr);
  // WebKit offers no way to read or cut a page's tooltip, so slides show none.
  g_signal_connect(view, "notify::has-tooltip", G_CALLBACK(+[](GtkWidget* view, GParamSpec*) {
                     if (gtk_widget_get_has_tooltip(view)) gtk_widget_set_has_tooltip(view, FALSE);
                   }),
                   nullptr);
}

}  // namespace oxmira::gtk
