#pragma once

#include <string>

namespace oxmira::gui {

// The process behind a window's page, found as the one that grows when the page fills a big
// buffer (WebKit keeps a spare process, so the order they started in says nothing); 0 when
// none did. For tests that kill it.
int page_process_of(const std::string& label);

// The resident memory of the program's network processes, in KiB.
long network_processes_kb();

}  // namespace oxmira::gui
