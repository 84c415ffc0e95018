#pragma once

#include <future>
#include <optional>
#include <string>

namespace oxmira::gtk {

// WebKit runs each page's process in a bubblewrap sandbox, and a process it cannot start there
// dies at once. Checks whether bubblewrap can start on this machine; where it cannot (some
// containers forbid the namespaces it needs), the sandbox is turned off so that pages still show.
// The check runs beside GTK's own start-up: begin it first, finish it before the first web
// process starts, both on the main thread.
class WebSandboxCheck {
 public:
  static WebSandboxCheck begin();
  // Why the sandbox is off; nothing when it is on. Call once.
  std::optional<std::string> finish();

 private:
  std::optional<std::string> problem_;
  std::future<std::optional<std::string>> trial_;
};

}  // namespace oxmira::gtk
