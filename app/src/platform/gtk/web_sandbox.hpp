#pragma once

#include <optional>
#include <string>

namespace oxmira::gtk {

// WebKit runs each page's process in a bubblewrap sandbox, and a process it cannot start there
// dies at once. Checks that bubblewrap can start on this machine; where it cannot (some
// containers forbid the namespaces it needs), turns the sandbox off so that pages still show.
// Call before the first web process starts. Returns why the sandbox is off; nothing when on.
std::optional<std::string> prepare_web_sandbox();

}  // namespace oxmira::gtk
