#include "platform/gtk/gtk_shell_impl.hpp"

// Light or dark as the desktop prefers it: the settings portal's org.freedesktop.appearance
// color-scheme (GNOME's Dark Style, and other desktops' equivalents). GTK's own widgets and the
// library page's prefers-color-scheme both follow GtkSettings' dark-theme preference.

namespace oxmira::gtk {
namespace {

constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";

// 1 is "prefer dark"; 0 (no preference) and 2 (prefer light) are light. Older portals wrap the
// value in one variant more.
void apply_color_scheme(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    auto* settings = gtk_settings_get_default();
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    // Any set reloads the whole theme, at start-up too; only a change is worth that.
    if (static_cast<bool>(dark) != (g_variant_get_uint32(inner) == 1))
      g_object_set(settings, "gtk-application-prefer-dark-theme", !dark, nullptr);
  }
  g_variant_unref(inner);
}

}  // namespace

void GtkShell::follow_color_scheme() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
  if (!bus) return;
  g_dbus_connection_signal_subscribe(
      bus, portal, settings_interface, "SettingChanged", portal_path, appearance,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*,
          GVariant* parameters, gpointer) {
        const char* ns = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (g_strcmp0(key, "color-scheme") == 0) apply_color_scheme(value);
        g_variant_unref(value);
      },
      nullptr, nullptr);
  g_dbus_connection_call(
      bus, portal, portal_path, settings_interface, "Read",
      g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;  // no portal: GTK's own default stays
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        apply_color_scheme(value);
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      nullptr);
}

}  // namespace oxmira::gtk
