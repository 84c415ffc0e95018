// Preloaded (LD_PRELOAD) into the browser under measurement by bench_startup. It wraps
// webkit_web_view_load_uri, which Oxmira and MiniBrowser both call to show the page, and
// reports on the file descriptor in LOAD_PROBE_FD each time a page whose URI starts with
// LOAD_PROBE_PREFIX finishes loading in a view:
//   "loaded <CLOCK_MONOTONIC ns> <uri>\n"   or   "failed <CLOCK_MONOTONIC ns> <message>\n"
// for the view's first load, and "reloaded <CLOCK_MONOTONIC ns> <uri>\n" for each later one.
// It links against no GLib or WebKit library: their symbols come from the host process. It
// removes itself from the environment so the processes the browser starts never load it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plain data: the constructor below runs before this file's C++ initialisers, which would reset
// a std::string it had set (and then every page would pass for the watched one).
int report_fd = -1;
char watched_prefix[256];

// steady_clock is CLOCK_MONOTONIC: the same clock in every process.
long long monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool is_watched(const char* uri) {
  return uri && std::strncmp(uri, watched_prefix, std::strlen(watched_prefix)) == 0;
}

void report(const std::string& line) {
  const char* data = line.c_str();
  std::size_t left = line.size();
  while (left > 0) {
    const auto written = ::write(report_fd, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Whether this is the view's first watched load: later ones are reloads.
bool first_for(WebKitWebView* view) {
  auto* object = reinterpret_cast<GObject*>(view);
  if (g_object_get_data(object, "load-probe-reported")) return false;
  g_object_set_data(object, "load-probe-reported", object);
  return true;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const auto now = monotonic_ns();
  const char* uri = webkit_web_view_get_uri(view);
  if (is_watched(uri))
    report((first_for(view) ? "loaded " : "reloaded ") + std::to_string(now) + " " + uri + "\n");
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  const auto now = monotonic_ns();
  if (!is_watched(uri) || !first_for(view)) return FALSE;
  report("failed " + std::to_string(now) + " " + (error ? error->message : "unknown") + "\n");
  return FALSE;
}

[[gnu::constructor]] void start_probe() {
  const char* fd = std::getenv("LOAD_PROBE_FD");
  const char* prefix = std::getenv("LOAD_PROBE_PREFIX");
  if (fd && prefix && std::strlen(prefix) < sizeof watched_prefix) {
    report_fd = std::atoi(fd);
    std::strcpy(watched_prefix, prefix);
    // Whatever the browser starts must not inherit the report channel.
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  }
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("LOAD_PROBE_FD");
  ::unsetenv("LOAD_PROBE_PREFIX");
}

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  using LoadUri = void (*)(WebKitWebView*, const gchar*);
  static const auto real =
      reinterpret_cast<LoadUri>(::dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  auto* object = reinterpret_cast<GObject*>(view);
  if (report_fd >= 0 && !g_object_get_data(object, "load-probe")) {
    g_object_set_data(object, "load-probe", object);
    g_signal_connect_data(object, "load-changed", reinterpret_cast<GCallback>(on_load_changed),
                          nullptr, nullptr, G_CONNECT_DEFAULT);
    g_signal_connect_data(object, "load-failed", reinterpret_cast<GCallback>(on_load_failed),
                          nullptr, nullptr, G_CONNECT_DEFAULT);
  }
  real(view, uri);
}
