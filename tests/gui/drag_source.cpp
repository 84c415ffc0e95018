#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

// A file manager's part in a drop, for GUI tests: a small window that offers the files named
// on its command line, in that order, to whoever the pointer drags them onto (XDND under X11).
// It says "ready" on its standard output once it can be dragged from, and ends when its one
// drag ends: 0 when the files were dropped, 1 when the drag was cancelled.
namespace {

using oxmira::gtk::GObjectPtr;

struct Source {
  std::vector<GObjectPtr<GFile>> files;
  bool ended = false;
  bool cancelled = false;
};

GdkContentProvider* offer_files(GtkDragSource*, double, double, gpointer data) {
  const auto& source = *static_cast<Source*>(data);
  GSList* list = nullptr;
  for (auto it = source.files.rbegin(); it != source.files.rend(); ++it)
    list = g_slist_prepend(list, it->get());
  GdkFileList* files = gdk_file_list_new_from_list(list);
  g_slist_free(list);
  GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files);
  g_boxed_free(GDK_TYPE_FILE_LIST, files);
  return provider;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  Source source;
  for (int i = 1; i < argc; ++i)
    source.files.push_back(GObjectPtr<GFile>::adopt(g_file_new_for_path(argv[i])));

  auto* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, "Oxmira test drag source");
  gtk_window_set_default_size(window, 160, 100);
  auto* label = gtk_label_new("Drag me");
  gtk_window_set_child(window, label);

  auto* drag = gtk_drag_source_new();
  gtk_drag_source_set_actions(drag, GDK_ACTION_COPY);
  g_signal_connect(drag, "prepare", G_CALLBACK(offer_files), &source);
  g_signal_connect(drag, "drag-end",
                   G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer data) {
                     static_cast<Source*>(data)->ended = true;
                   }),
                   &source);
  g_signal_connect(drag, "drag-cancel",
                   G_CALLBACK(+[](GtkDragSource*, GdkDrag*, GdkDragCancelReason, gpointer data) {
                     static_cast<Source*>(data)->cancelled = true;
                     return FALSE;
                   }),
                   &source);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(drag));
  // A press that comes before the first frame has laid the label out hits nothing and starts
  // no drag, so the test presses only after this line: the second tick follows a whole frame.
  gtk_widget_add_tick_callback(
      label,
      +[](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
        static int ticks = 0;
        if (++ticks < 2) return G_SOURCE_CONTINUE;
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  gtk_window_present(window);

  while (!source.ended) g_main_context_iteration(nullptr, TRUE);
  return source.cancelled ? 1 : 0;
}
