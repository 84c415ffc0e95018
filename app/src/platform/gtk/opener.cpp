/*
 * Hands URLs and files to the desktop. open_url runs GIO's default launcher on the main thread and
 * waits for its answer. reveal_path checks the file, builds its URI and its folder's, and posts
 * the file-manager request without waiting for it.
 */
#include "platform/gtk/gtk_shell_impl.hpp"

// The system opener: URLs to their default applications, files shown in the file manager.

namespace oxmira::gtk {

std::expected<void, std::string> GtkShell::open_url(const std::string& url) {
  using Result = std::expected<void, std::string>;
  return main_.call(
      [&]() -> Result {
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) return {};
        const ErrorPtr error(raw);
        return std::unexpected(error ? error->message : "could not open " + url);
      },
      Result(std::unexpected("the event loop has ended")));
}

std::expected<void, std::string> GtkShell::reveal_path(const std::filesystem::path& path) {
  std::error_code missing;
  // Only this check decides the result; the reveal runs later on the main thread, and its failures
  // are not reported.
  if (!std::filesystem::exists(path, missing)) return std::unexpected("no such file");
  const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  const std::string uri = GCharPtr(g_file_get_uri(file.get())).get();
  const auto folder = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
  // A path with no parent, such as the root, falls back to its own URI.
  const std::string folder_uri = folder ? GCharPtr(g_file_get_uri(folder.get())).get() : uri;
  // URIs are captured by value because the task runs after this call has returned.
  main_.post([uri, folder_uri] {
    GError* raw = nullptr;
    auto bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    const ErrorPtr error(raw);
    auto open_folder = [](const std::string& target) {
      g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    };
    if (!bus) return open_folder(folder_uri);
    const char* items[] = {uri.c_str(), nullptr};
    // The file manager selects the item; without one on the bus, open its folder instead.
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back ownership of the folder URI handed over as the call's data, so it is freed
          // on both branches.
          std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
          GError* raw = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
          if (reply) {
            g_variant_unref(reply);
            return;
          }
          g_error_free(raw);
          g_app_info_launch_default_for_uri(folder->c_str(), nullptr, nullptr);
        },
        std::make_unique<std::string>(folder_uri).release());
  });
  return {};
}

}  // namespace oxmira::gtk
