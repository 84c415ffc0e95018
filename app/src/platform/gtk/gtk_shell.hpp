#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace oxmira::gtk {

// The GTK 4 + WebKitGTK shell. This header stays free of GTK so the composition root can
// include it.
class GtkShellHost {
 public:
  virtual ~GtkShellHost() = default;
  virtual std::shared_ptr<Shell> shell() = 0;
  // Registers the application (a second launch hands its command line over and returns its
  // exit status here) and runs the event loop. Returns the process's exit status.
  virtual int run(ShellHandlers& handlers, int argc, char** argv) = 0;
};

struct GtkShellConfig {
  std::string application_id;
  std::string product_name;
  std::string version;
  std::string library_csp;  // the page policy of the library window
};

std::unique_ptr<GtkShellHost> make_gtk_shell(GtkShellConfig config);

}  // namespace oxmira::gtk
