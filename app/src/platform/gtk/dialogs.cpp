#include <thread>

#include "platform/gtk/gtk_shell_impl.hpp"

// Message boxes and file dialogs. None blocks its caller; file dialogs complete on a thread of
// their own, so what follows a choice (opening decks, copying a file) stays off the main thread.

namespace oxmira::gtk {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    auto* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_suffix(gtk_filter, extension.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
    g_object_unref(gtk_filter);
  }
}

template <typename Done, typename Result>
void complete_on_worker(Done done, Result result) {
  std::thread([done = std::move(done), result = std::move(result)]() mutable {
    done(std::move(result));
  }).detach();
}

// Keeps a dialog's completion alive until GTK reports the answer.
template <typename Done>
struct Pending {
  Done done;
  GObjectPtr<GtkFileChooserNative> dialog;
};

}  // namespace

void GtkShell::show_message(MessageKind kind, std::string title, std::string text) {
  main_.post([self = shared_from_this(), kind, title = std::move(title), text = std::move(text)] {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                               kind == MessageKind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Part of the application, so an error shown before any window keeps it up until read.
    gtk_window_set_application(GTK_WINDOW(dialog), self->application());
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer) {
                       gtk_window_destroy(GTK_WINDOW(dialog));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
  });
}

void GtkShell::show_open_dialog(OpenDialogSettings settings, OpenDialogDone done) {
  main_.post([self = shared_from_this(), settings = std::move(settings),
              done = std::move(done)]() mutable {
    auto pending = std::make_unique<Pending<OpenDialogDone>>();
    pending->done = std::move(done);
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        settings.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel"));
    auto* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, settings.multiple);
    add_filters(chooser, settings.filters);
    auto* dialog = pending->dialog.get();
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
          std::unique_ptr<Pending<OpenDialogDone>> pending(
              static_cast<Pending<OpenDialogDone>*>(data));
          std::optional<std::vector<std::string>> chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            chosen.emplace();
            GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
            for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
              auto file = GObjectPtr<GFile>::adopt(G_FILE(g_list_model_get_item(files, i)));
              chosen->emplace_back(GCharPtr(g_file_get_uri(file.get())).get());
            }
            g_object_unref(files);
          }
          complete_on_worker(std::move(pending->done), std::move(chosen));
        }),
        pending.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

void GtkShell::show_save_dialog(SaveDialogSettings settings, SaveDialogDone done) {
  main_.post([self = shared_from_this(), settings = std::move(settings),
              done = std::move(done)]() mutable {
    auto pending = std::make_unique<Pending<SaveDialogDone>>();
    pending->done = std::move(done);
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        settings.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    auto* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_file_chooser_set_current_name(chooser, settings.default_name.c_str());
    add_filters(chooser, settings.filters);
    auto* dialog = pending->dialog.get();
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
          std::unique_ptr<Pending<SaveDialogDone>> pending(
              static_cast<Pending<SaveDialogDone>*>(data));
          std::optional<std::string> chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            auto file =
                GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
            if (file) chosen = GCharPtr(g_file_get_uri(file.get())).get();
          }
          complete_on_worker(std::move(pending->done), std::move(chosen));
        }),
        pending.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace oxmira::gtk
