#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/gtk/gobject_ptr.hpp"

namespace oxmira::gui {

// The desktop's screen saver (org.freedesktop.ScreenSaver) on the test's session bus, with a
// connection and a thread of its own: it keeps the inhibitions that programs hold.
class ScreenSaverStub {
 public:
  ScreenSaverStub();
  ~ScreenSaverStub();
  ScreenSaverStub(const ScreenSaverStub&) = delete;
  ScreenSaverStub& operator=(const ScreenSaverStub&) = delete;

  // Whether the name was ours when the stub started.
  bool serving() const { return serving_; }
  // How many inhibitions are held now.
  std::size_t held() const;

 private:
  void serve();
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
  };
  struct LoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
  };
  std::unique_ptr<GMainContext, ContextUnref> context_;
  std::unique_ptr<GMainLoop, LoopUnref> loop_;
  gtk::GObjectPtr<GDBusConnection> connection_;
  bool serving_ = false;
  mutable std::mutex mutex_;
  std::set<guint32> cookies_;
  guint32 next_cookie_ = 1;
  std::thread thread_;
};

}  // namespace oxmira::gui
