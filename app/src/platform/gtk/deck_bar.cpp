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

// A bar that has just come up pushes the page down, and a window just brought forward moves
// under the pointer: either can put the button where a click meant for the page lands, at a
// moment a deck can choose. So the button waits until it has stood still for a moment.
void pause_button(GtkButton* button) {
  auto* object = G_OBJECT(button);
  if (const auto pending = GPOINTER_TO_UINT(g_object_get_data(object, "oxmira-pause")))
    g_source_remove(pending);
  gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
  const auto source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, GPOINTER_TO_UINT(g_object_get_data(object, "oxmira-pause-ms")),
      +[](gpointer button) -> gboolean {
        g_object_set_data(G_OBJECT(button), "oxmira-pause", nullptr);
        gtk_widget_set_sensitive(GTK_WIDGET(button), TRUE);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(button), g_object_unref);
  g_object_set_data(object, "oxmira-pause", GUINT_TO_POINTER(source));
}

void on_dismiss(GtkButton*, gpointer text) {
  gtk_label_set_text(GTK_LABEL(text), "");
  update_visibility(gtk_widget_get_parent(GTK_WIDGET(text)), GTK_LABEL(text));
}

}  // namespace

DeckBar make_deck_bar(WebKitWebView* view, std::chrono::milliseconds pause) {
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
  // The tooltip only describes; a screen reader names an icon button by its label.
  gtk_accessible_update_property(GTK_ACCESSIBLE(dismiss), GTK_ACCESSIBLE_PROPERTY_LABEL, "Dismiss",
                                 -1);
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
  g_object_set_data(G_OBJECT(made.button), "oxmira-pause-ms",
                    GUINT_TO_POINTER(static_cast<guint>(pause.count())));
  g_signal_connect_swapped(made.bar, "map", G_CALLBACK(pause_button), made.button);
  g_signal_connect(gtk_widget_get_root(made.bar), "notify::is-active",
                   G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer button) {
                     if (gtk_window_is_active(window) && gtk_widget_get_mapped(GTK_WIDGET(button)))
                       pause_button(GTK_BUTTON(button));
                   }),
                   made.button);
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
