#include "decks/deck_info.hpp"
#include "identity.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"

// The desktop's shared list of recent files: the file chooser's Recent view and the desktop
// shell show our decks there.

namespace oxmira::gtk {

void GtkShell::note_recent_document(const std::filesystem::path& path) {
  main_.post([path] {
    const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    const GCharPtr uri(g_file_get_uri(file.get()));
    std::string mime = deck_extension(path) == "oxmira" ? "application/x-oxmira-deck" : "text/html";
    std::string name = identity::product_name;
    std::string exec =
        std::string(identity::package_name) + " %f";  // a path: the command line takes no URIs
    GtkRecentData data{};
    data.mime_type = mime.data();
    data.app_name = name.data();
    data.app_exec = exec.data();
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.get(), &data);
  });
}

}  // namespace oxmira::gtk
