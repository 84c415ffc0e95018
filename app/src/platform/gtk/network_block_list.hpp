#pragma once

#include <filesystem>
#include <functional>

#include "platform/gtk/gtk_shell_impl.hpp"

namespace oxmira::gtk {

// The compiled rules that block every request to the network: a second layer under each deck's
// own policy. Loaded from the store in `store_path` when these rules were compiled there before,
// compiled and stored otherwise. In the background: `done` gets the list on the main thread, or
// null when it could not be compiled.
void load_network_block_list(const std::filesystem::path& store_path,
                             std::function<void(ContentFilterPtr)> done);

}  // namespace oxmira::gtk
