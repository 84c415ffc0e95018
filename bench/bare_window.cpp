// The floor for any program on this engine: one GTK window holding one WebKitWebView that loads
// the URI given as its argument, nothing else. SIGUSR1 opens one more such window on the same
// URI, for the cost of each added window.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

const char* page_uri = nullptr;

void open_window(GtkApplication* application) {
  auto* window = gtk_application_window_new(application);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 760);
  auto* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_uri);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: bare_webview_window URI\n");
    return 2;
  }
  page_uri = argv[1];
  auto* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(+[](GtkApplication* app, gpointer) {
                     open_window(app);
                     g_unix_signal_add(
                         SIGUSR1,
                         +[](gpointer app) -> gboolean {
                           open_window(GTK_APPLICATION(app));
                           return G_SOURCE_CONTINUE;
                         },
                         app);
                   }),
                   nullptr);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, args);
  g_object_unref(application);
  return status;
}
