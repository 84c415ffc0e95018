/*
 * Asks the session's screen saver over D-Bus not to start while an IdleInhibition lives, and lets
 * it go again in the destructor. Inhibit answers asynchronously with a cookie, so the object and
 * the reply callback share a State. The callback stores the cookie, or hands it straight back with
 * UnInhibit if the destructor has already set ended. Because the callback holds its own reference
 * to the State, the State outlives the object until the reply arrives.
 */
#include "platform/gtk/idle_inhibition.hpp"

#include <optional>

#include "platform/gtk/gobject_ptr.hpp"

namespace oxmira::gtk {
namespace {

constexpr const char* service = "org.freedesktop.ScreenSaver";
constexpr const char* path = "/org/freedesktop/ScreenSaver";

void uninhibit(GDBusConnection* bus, guint32 cookie) {
  // The call passes no reply type and no callback, so nothing reports whether it failed.
  g_dbus_connection_call(bus, service, path, service, "UnInhibit", g_variant_new("(u)", cookie),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

// Shared with the answer to Inhibit, which may come after the inhibition is gone.
struct IdleInhibition::State {
  GObjectPtr<GDBusConnection> bus;
  std::optional<guint32> cookie;
  bool ended = false;
};

IdleInhibition::IdleInhibition(GDBusConnection* bus, const std::string& reason)
    : state_(std::make_shared<State>()) {
  if (!bus) return;
  state_->bus = GObjectPtr<GDBusConnection>::ref(bus);
  // A heap copy of the shared pointer travels as the callback's data, and the callback takes it
  // back into a unique_ptr that frees it.
  auto* waiting = std::make_unique<std::shared_ptr<State>>(state_).release();
  g_dbus_connection_call(
      bus, service, path, service, "Inhibit", g_variant_new("(ss)", "Oxmira", reason.c_str()),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<State>> state(
            static_cast<std::shared_ptr<State>*>(data));
        auto* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!answer) return;  // no screen saver to ask
        guint32 cookie = 0;
        g_variant_get(answer, "(u)", &cookie);
        g_variant_unref(answer);
        if ((*state)->ended)
          uninhibit(G_DBUS_CONNECTION(source), cookie);
        else
          (*state)->cookie = cookie;
      },
      waiting);
}

IdleInhibition::~IdleInhibition() {
  state_->ended = true;
  if (state_->cookie) uninhibit(state_->bus.get(), *state_->cookie);
}

}  // namespace oxmira::gtk
