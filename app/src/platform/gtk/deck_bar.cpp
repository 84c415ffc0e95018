#include "platform/gtk/gtk_shell_impl.hpp"

// The bar above a deck's page: what the sandbox blocked, and the way to allow it.

namespace oxmira::gtk {

const char* const deck_bar_css =
    " .oxmira-bar { background-color: #2b2d35; color: #eceef3; padding: 6px 8px 6px 14px;"
    " border-bottom: 1px solid #3a3d48; }"
    " .oxmira-bar button.flat { color: #eceef3; }";

namespace {

// Shown while it has something to say, except in full screen, which is for presenting.
void update_visibility(GtkWidget* bar, GtkLabel* text) {
  auto* window = GTK_WINDOW(gtk_widget_get_root(bar));
  gtk_widget_set_visible(
      bar, *gtk_label_get_text(text) != '\0' && !(window && gtk_window_is_fullscreen(window)));
}

void on_dismiss(GtkButton*, gpointer text) {
  gtk_label_set_text(GTK_LABEL(text), "");
  update_visibility(gtk_widget_get_parent(GTK_WIDGET(text)), GTK_LABEL(text));
}

}  // namespace

DeckBar make_deck_bar(WebKitWebView* view) {
  DeckBar made;
  made.bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_add_css_class(made.bar, "oxmira-bar");
  made.text = GTK_LABEL(gtk_label_new(nullptr));
  gtk_label_set_xalign(made.text, 0);
  gtk_label_set_ellipsize(made.text, PANGO_ELLIPSIZE_END);
  gtk_widget_set_hexpand(GTK_WIDGET(made.text), TRUE);
  made.button = GTK_BUTTON(gtk_button_new());
  auto* dismiss = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(dismiss, "flat");
  gtk_widget_set_tooltip_text(dismiss, "Dismiss");
  g_signal_connect(dismiss, "clicked", G_CALLBACK(on_dismiss), made.text);
  // Keys stay with the page, where a presenter's arrow keys belong.
  gtk_widget_set_focus_on_click(GTK_WIDGET(made.button), FALSE);
  gtk_widget_set_focus_on_click(dismiss, FALSE);
  gtk_box_append(GTK_BOX(made.bar), GTK_WIDGET(made.text));
  gtk_box_append(GTK_BOX(made.bar), GTK_WIDGET(made.button));
  gtk_box_append(GTK_BOX(made.bar), dismiss);
  // Hidden, it takes no room: the page keeps the size it was given.
  gtk_widget_set_visible(made.bar, FALSE);
  gtk_widget_insert_before(made.bar, gtk_widget_get_parent(GTK_WIDGET(view)), GTK_WIDGET(view));
  g_signal_connect(gtk_widget_get_root(made.bar), "notify::fullscreened",
                   G_CALLBACK(+[](GtkWindow*, GParamSpec*, gpointer text) {
                     update_visibility(gtk_widget_get_parent(GTK_WIDGET(text)), GTK_LABEL(text));
                   }),
                   made.text);
  return made;
}

void GtkShell::set_window_bar(const std::string& label, std::optional<WindowBar> bar) {
  main_.post([self = shared_from_this(), label, bar = std::move(bar)] {
    auto* record = self->find(label);
    if (!record || !record->deck.bar.bar) return;
    const auto& parts = record->deck.bar;
    gtk_label_set_text(parts.text, bar ? bar->text.c_str() : "");
    gtk_widget_set_tooltip_text(GTK_WIDGET(parts.text), bar ? bar->text.c_str() : nullptr);
    if (bar) gtk_button_set_label(parts.button, bar->button.c_str());
    update_visibility(parts.bar, parts.text);
  });
}

}  // namespace oxmira::gtk
