/*
 * Stands up an org.freedesktop.ScreenSaver service on the session bus, driven by a private GLib
 * main context that runs on the stub's own thread. The constructor starts the thread and waits for
 * it. The thread makes the context thread-default, connects and claims the name in serve(),
 * signals that it is ready, then runs the loop. It keeps running until the destructor queues
 * quit_loop onto the context and joins. Method calls arrive in on_call on that thread and change
 * the cookie set under mutex_, which held() reads from the test's thread.
 */
#include "screen_saver_stub.hpp"

#include <future>
#include <memory>

namespace oxmira::gui {
namespace {

// Introspection data for the one object serve() exports: Inhibit takes two strings and returns a
// uint cookie, and UnInhibit takes a cookie back.
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// Runs on the loop's own thread through g_main_context_invoke; returning G_SOURCE_REMOVE makes it
// fire only once.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

ScreenSaverStub::ScreenSaverStub()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  std::promise<void> ready;
  thread_ = std::thread([&] {
    // Pushed before serve() so the connection and the registered object deliver their messages and
    // on_call through this context, which only this thread iterates.
    g_main_context_push_thread_default(context_.get());
    serve();
    // Signalled after serve() whether it succeeded or not, so the constructor cannot hang, and
    // serving_ is already written when the constructor returns.
    ready.set_value();
    g_main_loop_run(loop_.get());
    connection_ = {};  // its last messages go out on this context
    g_main_context_pop_thread_default(context_.get());
  });
  // The lambda captures `ready` by reference, so the constructor must wait here until set_value
  // has run.
  ready.get_future().wait();
}

ScreenSaverStub::~ScreenSaverStub() {
  // Quitting through the context stops the loop on its own thread; join then also waits for the
  // connection to be dropped and the context popped.
  g_main_context_invoke(context_.get(), quit_loop, loop_.get());
  thread_.join();
}

std::size_t ScreenSaverStub::held() const {
  const std::lock_guard lock(mutex_);
  return cookies_.size();
}

void ScreenSaverStub::serve() {
  const gtk::GCharPtr address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Each early return below leaves serving_ false.
  if (!address) return;
  connection_ = gtk::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!connection_) return;
  const std::unique_ptr<GDBusNodeInfo, void (*)(GDBusNodeInfo*)> node(
      g_dbus_node_info_new_for_xml(interface_xml, nullptr), g_dbus_node_info_unref);
  // Static so the table outlives this call; only the method-call slot is filled.
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  const guint object =
      g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/ScreenSaver",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
  if (object == 0) return;
  const std::unique_ptr<GVariant, void (*)(GVariant*)> reply(
      g_dbus_connection_call_sync(
          connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr),
      g_variant_unref);
  if (!reply) return;
  guint32 result = 0;
  g_variant_get(reply.get(), "(u)", &result);
  serving_ = result == 1;  // the primary owner
}

void ScreenSaverStub::on_call(GDBusConnection*, const char*, const char*, const char*,
                              const char* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
  // `self` is the `this` passed at registration.
  auto& stub = *static_cast<ScreenSaverStub*>(self);
  const std::lock_guard lock(stub.mutex_);
  // Any method other than Inhibit is handled as UnInhibit, and the two string arguments of Inhibit
  // are never read.
  if (g_strcmp0(method, "Inhibit") == 0) {
    // Cookies count up from 1, so two Inhibit calls get 1 and then 2.
    const guint32 cookie = stub.next_cookie_++;
    stub.cookies_.insert(cookie);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    return;
  }
  guint32 cookie = 0;
  g_variant_get(parameters, "(u)", &cookie);
  // Erasing an unknown or already released cookie changes nothing, and the caller still gets an
  // empty successful reply.
  stub.cookies_.erase(cookie);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace oxmira::gui
