#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace oxmira::gtk {

// Keeps the desktop's screen saver off for as long as it lives, through the interface desktops
// share (org.freedesktop.ScreenSaver); the desktop lets it go by itself if the program dies.
// Without a session bus or a screen saver on it, it does nothing.
class IdleInhibition {
 public:
  IdleInhibition(GDBusConnection* bus, const std::string& reason);
  ~IdleInhibition();
  IdleInhibition(const IdleInhibition&) = delete;
  IdleInhibition& operator=(const IdleInhibition&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace oxmira::gtk
