#include <thread>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "util/catch_all.hpp"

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

// Keeps a dialog and its completion alive until GTK reports the answer, then hands the answer
// to a thread of its own.
template <typename Result>
struct PendingDialog {
  using Extract = std::optional<Result> (*)(GtkFileChooser*);
  std::function<void(std::optional<Result>)> done;
  Extract extract;
  GObjectPtr<GtkFileChooserNative> dialog;
  std::weak_ptr<GtkShell> shell;

  static void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    if (const auto shell = pending->shell.lock()) shell->file_dialogs().erase(dialog);
    std::optional<Result> chosen;
    if (response == GTK_RESPONSE_ACCEPT) chosen = pending->extract(GTK_FILE_CHOOSER(dialog));
    std::thread([done = std::move(pending->done), chosen = std::move(chosen)]() mutable {
      catch_all([&] { done(std::move(chosen)); });
    }).detach();
  }
};

template <typename Result>
void show_file_dialog(GtkShell& shell, GtkFileChooserAction action, const std::string& title,
                      const char* accept, const std::vector<FileFilter>& filters,
                      const std::function<void(GtkFileChooser*)>& configure,
                      typename PendingDialog<Result>::Extract extract,
                      std::function<void(std::optional<Result>)> done) {
  auto pending = std::make_unique<PendingDialog<Result>>();
  pending->done = std::move(done);
  pending->extract = extract;
  pending->shell = shell.weak_from_this();
  pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title.c_str(), shell.user_window(), action, accept, "_Cancel"));
  auto* dialog = pending->dialog.get();
  shell.file_dialogs().insert(GTK_NATIVE_DIALOG(dialog));
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  configure(GTK_FILE_CHOOSER(dialog));
  g_signal_connect(dialog, "response", G_CALLBACK(PendingDialog<Result>::on_response),
                   pending.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::string uri_of(GFile* file) {
  return GCharPtr(g_file_get_uri(file)).get();
}

std::optional<std::vector<std::string>> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> uris;
  const auto files = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_files(chooser));
  for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i)
    uris.push_back(
        uri_of(GObjectPtr<GFile>::adopt(G_FILE(g_list_model_get_item(files.get(), i))).get()));
  return uris;
}

std::optional<std::string> chosen_file(GtkFileChooser* chooser) {
  const auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  return uri_of(file.get());
}

// A message as the box shows it: our sentences read left to right, whatever script a deck title
// or file name in them starts with, and nothing in them can turn the rest round: neither an
// embedding, override or isolate, nor a break that would start a paragraph of its own.
std::string shown_message(std::string_view text) {
  std::string shown = "\u200e";  // a left-to-right mark
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      shown += ' ';
      continue;
    }
    // U+202A..U+202E and U+2066..U+2069 go; U+2029, the paragraph separator, becomes a space.
    if (i + 2 < text.size() && text[i] == '\xE2') {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      const bool control = (second == 0x80 && third >= 0xAA && third <= 0xAE) ||
                           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
      const bool paragraph = second == 0x80 && third == 0xA9;
      if (control || paragraph) {
        if (paragraph) shown += ' ';
        i += 2;
        continue;
      }
    }
    shown += text[i];
  }
  return shown;
}

}  // namespace

GtkWindow* GtkShell::user_window() {
  // The application lists its windows most recently focused first.
  for (GList* item = gtk_application_get_windows(application()); item; item = item->next)
    for (const auto& [label, record] : windows_)
      if (record->window == item->data) return record->window;
  return nullptr;
}

void GtkShell::show_message(MessageKind kind, std::string title, std::string text) {
  main_.post([self = shared_from_this(), kind, title = std::move(title), text = std::move(text)] {
    // Not part of the application: a box left open does not keep the program alive after
    // its last window, and it closes with its window.
    GtkWidget* dialog =
        gtk_message_dialog_new(self->user_window(), GTK_DIALOG_DESTROY_WITH_PARENT,
                               kind == MessageKind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                               GTK_BUTTONS_OK, "%s", shown_message(text).c_str());
    g_object_set_data_full(G_OBJECT(dialog), message_key, g_strdup(text.c_str()), g_free);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // GTK spaces a box of one sentence only below a title bar of its own; under a window
    // manager's title bar the text would touch the frame.
    auto* message = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_widget_set_margin_top(message, 18);
    gtk_widget_set_margin_bottom(message, 12);
    // A long file name or a title without spaces breaks where it must, not past the screen.
    for (auto* child = gtk_widget_get_first_child(message); child;
         child = gtk_widget_get_next_sibling(child))
      if (GTK_IS_LABEL(child)) gtk_label_set_wrap_mode(GTK_LABEL(child), PANGO_WRAP_WORD_CHAR);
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
    show_file_dialog<std::vector<std::string>>(
        *self, GTK_FILE_CHOOSER_ACTION_OPEN, settings.title, "_Open", settings.filters,
        [&](GtkFileChooser* chooser) {
          gtk_file_chooser_set_select_multiple(chooser, settings.multiple);
        },
        chosen_files, std::move(done));
  });
}

void GtkShell::show_save_dialog(SaveDialogSettings settings, SaveDialogDone done) {
  main_.post([self = shared_from_this(), settings = std::move(settings),
              done = std::move(done)]() mutable {
    show_file_dialog<std::string>(
        *self, GTK_FILE_CHOOSER_ACTION_SAVE, settings.title, "_Save", settings.filters,
        [&](GtkFileChooser* chooser) {
          if (!settings.folder.empty()) {
            const auto folder =
                GObjectPtr<GFile>::adopt(g_file_new_for_path(settings.folder.c_str()));
            gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
          }
          gtk_file_chooser_set_current_name(chooser, settings.default_name.c_str());
        },
        chosen_file, std::move(done));
  });
}

}  // namespace oxmira::gtk
