/*
 * Test-side accessors into a running GtkShell. Each call hops onto the GTK main thread through the
 * shell's main_thread().call, call_void or post, then finds a window by label and reads or drives
 * its widgets, WebKit view, actions, dialogs or the recent-files list. read_window wraps the
 * find-then-read pattern and yields nothing for an unknown label. Requested URLs and print
 * requests come from emission hooks installed on the first query into one process-wide log, so
 * only signals after that first query are counted. Dialog queries walk GTK's toplevel list, since
 * dialogs are toplevels of their own.
 */
#include "platform/gtk/test_access.hpp"

#include <gdk/x11/gdkx.h>

#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "platform/gtk/gtk_shell_impl.hpp"

namespace oxmira::gtk::test_access {
namespace {

// Relies on host.shell() pointing at a GtkShell; the static_cast checks nothing.
GtkShell& shell_of(GtkShellHost& host) {
  return static_cast<GtkShell&>(*host.shell());
}

// Reads something off a window on the main thread; nothing when there is no such window.
template <typename F>
auto read_window(GtkShellHost& host, const std::string& label, F read)
    -> std::optional<decltype(read(std::declval<WindowRecord&>()))> {
  using Result = std::optional<decltype(read(std::declval<WindowRecord&>()))>;
  auto& shell = shell_of(host);
  // The lambda captures locals by reference and its result is returned here. Result{}, an empty
  // optional, is the other value handed to call, and it reads the same as "no such window".
  return shell.main_thread().call(
      [&]() -> Result {
        auto* record = shell.find(label);
        if (!record) return std::nullopt;
        // The reader's own type is wrapped in an optional, so a reader that already returns an
        // optional gives a nested one. bar_text, bar_button_point and screen_rect flatten it.
        return read(*record);
      },
      Result{});
}

std::string text_or_empty(const char* text) {
  return text ? text : "";
}

}  // namespace

// Runs the script as the body of a JavaScript function in the view and answers with its value as
// JSON text, or with an error message.
std::expected<std::string, std::string> evaluate(GtkShellHost& host, const std::string& label,
                                                 const std::string& script) {
  using Result = std::expected<std::string, std::string>;
  auto& shell = shell_of(host);
  // The promise sits behind a shared_ptr that both the posted lambda and the WebKit callback hold,
  // so it outlives this function when the wait below times out.
  auto answer = std::make_shared<std::promise<Result>>();
  auto future = answer->get_future();
  // label and script are copied in because the lambda may still run after this function has
  // returned on a timeout.
  const bool posted = shell.post([&shell, label, script, answer] {
    auto* record = shell.find(label);
    if (!record) return answer->set_value(std::unexpected("no window " + label));
    // A length of -1 means the script is NUL-terminated. The nulls are the arguments, world name,
    // source URI and cancellable.
    webkit_web_view_call_async_javascript_function(
        record->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          // The heap copy of the shared_ptr passed as user data is taken back here, so it is freed
          // on every path out of the callback.
          std::unique_ptr<std::shared_ptr<std::promise<Result>>> answer(
              static_cast<std::shared_ptr<std::promise<Result>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          // A failure without a GError still fulfils the promise, with "no result", so the waiting
          // thread is never left without an answer once the callback runs.
          if (!value) {
            (*answer)->set_value(std::unexpected(error ? error->message : "no result"));
            if (error) g_error_free(error);
            return;
          }
          // When the value has no JSON form, the answer is the text "null".
          GCharPtr json(jsc_value_to_json(value, 0));
          g_object_unref(value);
          (*answer)->set_value(json ? std::string(json.get()) : std::string("null"));
        },
        std::make_unique<std::shared_ptr<std::promise<Result>>>(answer).release());
  });
  if (!posted) return std::unexpected("the event loop has ended");
  // Waits 30 seconds. A script that answers later still fulfils the promise, but nobody reads it.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return std::unexpected("the script did not answer");
  return future.get();
}

// Polls every 50 ms until the view has stopped loading and its URI starts with url_prefix. A 200
// ms timeout gives about four polls, and reaching the deadline gives false.
bool wait_for_load(GtkShellHost& host, const std::string& label, const std::string& url_prefix,
                   std::chrono::milliseconds timeout) {
  auto& shell = shell_of(host);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool loaded = shell.main_thread().call(
        [&] {
          auto* record = shell.find(label);
          // A window that does not exist yet counts as not loaded, so this also waits for the
          // window to appear.
          if (!record || webkit_web_view_is_loading(record->view)) return false;
          const char* uri = webkit_web_view_get_uri(record->view);
          return uri && std::string(uri).starts_with(url_prefix);
        },
        false);
    if (loaded) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// An untitled window gives an empty string, while an unknown label gives nothing.
std::optional<std::string> title(GtkShellHost& host, const std::string& label) {
  return read_window(host, label, [](WindowRecord& record) {
    return text_or_empty(gtk_window_get_title(record.window));
  });
}

std::optional<std::string> uri(GtkShellHost& host, const std::string& label) {
  return read_window(host, label, [](WindowRecord& record) {
    return text_or_empty(webkit_web_view_get_uri(record.view));
  });
}

// The web view's size, not the whole window's, so menu and bars are left out.
std::optional<std::pair<int, int>> size(GtkShellHost& host, const std::string& label) {
  return read_window(host, label, [](WindowRecord& record) {
    return std::pair{gtk_widget_get_width(GTK_WIDGET(record.view)),
                     gtk_widget_get_height(GTK_WIDGET(record.view))};
  });
}

// A window with no menu bar reads as false, the same as a hidden bar.
std::optional<bool> shows_menu_bar(GtkShellHost& host, const std::string& label) {
  return read_window(host, label, [](WindowRecord& record) {
    auto* bar = menu_bar_of(record.window);
    return bar && gtk_widget_get_visible(bar);
  });
}

// An unknown window reads as not loading, indistinguishable from a finished one.
bool is_loading(GtkShellHost& host, const std::string& label) {
  return read_window(
             host, label,
             [](WindowRecord& record) { return webkit_web_view_is_loading(record.view) != FALSE; })
      .value_or(false);
}

namespace {

// Depth-first, in child order. Only mapped labels are collected, so labels that are hidden or not
// yet shown are skipped.
void collect_label_texts(GtkWidget* widget, std::vector<std::string>& texts) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget))
    texts.emplace_back(text_or_empty(gtk_label_get_text(GTK_LABEL(widget))));
  for (auto* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    collect_label_texts(child, texts);
}

}  // namespace

// Labels are gathered under the web view widget only, and an unknown window gives an empty list.
std::vector<std::string> page_widget_texts(GtkShellHost& host, const std::string& label) {
  return read_window(host, label,
                     [](WindowRecord& record) {
                       std::vector<std::string> texts;
                       collect_label_texts(GTK_WIDGET(record.view), texts);
                       return texts;
                     })
      .value_or(std::vector<std::string>{});
}

// Nothing both for an unknown window and for a bar that is missing or hidden; a shown bar with no
// text gives an empty string.
std::optional<std::string> bar_text(GtkShellHost& host, const std::string& label) {
  return read_window(host, label,
                     [](WindowRecord& record) -> std::optional<std::string> {
                       if (!record.deck.bar.bar || !gtk_widget_get_visible(record.deck.bar.bar))
                         return std::nullopt;
                       return text_or_empty(gtk_label_get_text(record.deck.bar.text));
                     })
      .value_or(std::nullopt);
}

// True when each button directly inside the bar has either a label of its own or an accessible
// label property. A missing bar or unknown window gives false.
bool bar_buttons_have_names(GtkShellHost& host, const std::string& label) {
  return read_window(host, label,
                     [](WindowRecord& record) {
                       if (!record.deck.bar.bar) return false;
                       for (auto* child = gtk_widget_get_first_child(record.deck.bar.bar); child;
                            child = gtk_widget_get_next_sibling(child))
                         if (GTK_IS_BUTTON(child) && !gtk_button_get_label(GTK_BUTTON(child)) &&
                             !gtk_test_accessible_has_property(GTK_ACCESSIBLE(child),
                                                               GTK_ACCESSIBLE_PROPERTY_LABEL))
                           return false;
                       return true;
                     })
      .value_or(false);
}

// The button's centre in surface coordinates: a 40×20 button gives (20, 10) inside it, which is
// mapped into the window, shifted by the surface transform and truncated to whole pixels.
std::optional<std::pair<int, int>> bar_button_point(GtkShellHost& host, const std::string& label) {
  return read_window(
             host, label,
             [](WindowRecord& record) -> std::optional<std::pair<int, int>> {
               auto* button = GTK_WIDGET(record.deck.bar.button);
               if (!button) return std::nullopt;
               const graphene_point_t inside{static_cast<float>(gtk_widget_get_width(button)) / 2,
                                             static_cast<float>(gtk_widget_get_height(button)) / 2};
               graphene_point_t middle{};
               if (!gtk_widget_compute_point(button, GTK_WIDGET(record.window), &inside, &middle))
                 return std::nullopt;
               double x = 0, y = 0;  // the surface may start before the window widget
               gtk_native_get_surface_transform(GTK_NATIVE(record.window), &x, &y);
               return std::pair{static_cast<int>(middle.x + x), static_cast<int>(middle.y + y)};
             })
      .value_or(std::nullopt);
}

// Clickable means mapped and sensitive. A missing button or unknown window gives false.
bool bar_button_takes_clicks(GtkShellHost& host, const std::string& label) {
  return read_window(host, label,
                     [](WindowRecord& record) {
                       auto* button = GTK_WIDGET(record.deck.bar.button);
                       return button && gtk_widget_get_mapped(button) &&
                              gtk_widget_is_sensitive(button);
                     })
      .value_or(false);
}

// Writes the shell's field on the main thread, where the bar button code reads it.
void set_bar_button_pause(GtkShellHost& host, std::chrono::milliseconds pause) {
  auto& shell = shell_of(host);
  shell.main_thread().call_void([&] { shell.bar_button_pause = pause; });
}

// Activates the application's action with no parameter. The name is looked up in the application's
// own action group, so it carries no "app." prefix.
void activate_action(GtkShellHost& host, const std::string& action) {
  auto& shell = shell_of(host);
  shell.main_thread().call_void([&] {
    g_action_group_activate_action(G_ACTION_GROUP(shell.application()), action.c_str(), nullptr);
  });
}

// Nothing when the action has no state or does not exist. The state is read as a boolean, so this
// suits only actions with a boolean state.
std::optional<bool> action_state(GtkShellHost& host, const std::string& action) {
  auto& shell = shell_of(host);
  return shell.main_thread().call(
      [&]() -> std::optional<bool> {
        GVariant* state =
            g_action_group_get_action_state(G_ACTION_GROUP(shell.application()), action.c_str());
        if (!state) return std::nullopt;
        const bool value = g_variant_get_boolean(state);
        g_variant_unref(state);
        return value;
      },
      std::optional<bool>{});
}

// The X11 window id. It gives nothing when the window has no surface yet or its surface is not an
// X11 one, as under Wayland.
std::optional<unsigned long> x11_window(GtkShellHost& host, const std::string& label) {
  auto& shell = shell_of(host);
  return shell.main_thread().call(
      [&]() -> std::optional<unsigned long> {
        auto* record = shell.find(label);
        if (!record) return std::nullopt;
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(record->window));
        if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
        return static_cast<unsigned long>(gdk_x11_surface_get_xid(surface));
      },
      std::optional<unsigned long>{});
}

// The top-left corner of the web view in surface coordinates. If the point cannot be mapped, the
// view's own origin (0, 0) is used as its place in the window.
std::optional<std::pair<int, int>> page_origin(GtkShellHost& host, const std::string& label) {
  return read_window(host, label, [](WindowRecord& record) {
    graphene_point_t origin{}, in_window{};
    if (!gtk_widget_compute_point(GTK_WIDGET(record.view), GTK_WIDGET(record.window), &origin,
                                  &in_window))
      in_window = origin;
    double surface_x = 0, surface_y = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(record.window), &surface_x, &surface_y);
    return std::pair{static_cast<int>(in_window.x + surface_x),
                     static_cast<int>(in_window.y + surface_y)};
  });
}

// Each monitor's geometry as GDK reports it, in display coordinates.
std::vector<Rect> monitors(GtkShellHost& host) {
  return shell_of(host).main_thread().call(
      [] {
        std::vector<Rect> found;
        GListModel* list = gdk_display_get_monitors(gdk_display_get_default());
        // g_list_model_get_item returns a new reference. Adopting it releases the reference at the
        // end of each pass.
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
          const auto monitor = GObjectPtr<GdkMonitor>::adopt(
              static_cast<GdkMonitor*>(g_list_model_get_item(list, i)));
          GdkRectangle area{};
          gdk_monitor_get_geometry(monitor.get(), &area);
          found.push_back(Rect{area.x, area.y, area.width, area.height});
        }
        return found;
      },
      std::vector<Rect>{});
}

// read_window yields an optional of an optional Rect, and this flattens it, so an unknown window
// and a window without a known rectangle both give nothing.
std::optional<Rect> screen_rect(GtkShellHost& host, const std::string& label) {
  const auto found = read_window(
      host, label, [](WindowRecord& record) { return gtk::screen_rect(record.window); });
  return found ? *found : std::nullopt;
}

std::optional<bool> is_full_screen(GtkShellHost& host, const std::string& label) {
  return read_window(host, label, [](WindowRecord& record) {
    return gtk_window_is_fullscreen(record.window) != FALSE;
  });
}

// Gives an empty string both for an unknown window and for a notice that is hidden or absent.
std::string full_screen_notice(GtkShellHost& host, const std::string& label) {
  return read_window(host, label,
                     [](WindowRecord& record) {
                       auto* notice = record.deck.full_screen.notice;
                       return notice && gtk_widget_get_visible(notice)
                                  ? std::string(gtk_label_get_text(GTK_LABEL(notice)))
                                  : std::string();
                     })
      .value_or("");
}

// The reader's result is thrown away, so an unknown label moves nothing and reports nothing.
void move(GtkShellHost& host, const std::string& label, int x, int y) {
  (void)read_window(host, label, [&](WindowRecord& record) {
    move_window(record.window, Point{x, y});
    return true;
  });
}

namespace {

// Filled by emission hooks, which run before any handler of the signal, on the main thread.
struct SignalLog {
  // Each URL asked for by a navigation decision or a new-view request, in the order the signals
  // ran.
  std::vector<std::string> urls;
  int prints = 0;
  bool hooked = false;
};
// One log for the whole process, never cleared, so counts add up across windows and test steps
// once the hooks are in.
SignalLog signal_log;

// values[0] is the emitting view and values[1] its first argument: a policy decision for
// decide-policy, a navigation action for create. Returning TRUE keeps the hook installed.
gboolean note_request(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // A signal with fewer than two values has no argument to read.
  if (count < 2) return TRUE;
  WebKitNavigationAction* action = nullptr;
  // Response decisions from decide-policy carry no navigation action and are not logged.
  if (G_VALUE_HOLDS_OBJECT(&values[1]) &&
      WEBKIT_IS_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]))) {
    action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1])));
  } else if (G_VALUE_HOLDS(&values[1], WEBKIT_TYPE_NAVIGATION_ACTION)) {
    action = static_cast<WebKitNavigationAction*>(g_value_get_boxed(&values[1]));
  }
  if (action)
    signal_log.urls.push_back(
        text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
  return TRUE;
}

// Installs the hooks at most once. The flag is only touched on the main thread, so two callers
// cannot both install them.
void hook_signals(GtkShell& shell) {
  shell.main_thread().call_void([] {
    if (std::exchange(signal_log.hooked, true)) return;
    // Referencing the class makes WebKitWebView's signals exist before any view has been made, so
    // g_signal_lookup finds them. The reference is kept for the life of the process.
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    for (const char* name : {"decide-policy", "create"})
      g_signal_add_emission_hook(g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW), 0, note_request,
                                 nullptr, nullptr);
    g_signal_add_emission_hook(
        g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
          ++signal_log.prints;
          return TRUE;
        },
        nullptr, nullptr);
  });
}

}  // namespace

// The first call installs the hooks, so requests made before it are not in the list. The log is
// copied out on the main thread.
std::vector<std::string> requested_urls(GtkShellHost& host) {
  auto& shell = shell_of(host);
  hook_signals(shell);
  return shell.main_thread().call([] { return signal_log.urls; }, std::vector<std::string>{});
}

int print_requests(GtkShellHost& host) {
  auto& shell = shell_of(host);
  hook_signals(shell);
  return shell.main_thread().call([] { return signal_log.prints; }, 0);
}

// Type names of visible toplevels that are not one of the shell's labelled windows.
std::vector<std::string> other_windows(GtkShellHost& host) {
  auto& shell = shell_of(host);
  return shell.main_thread().call(
      [&] {
        std::vector<std::string> names;
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
          const auto window = GObjectPtr<GtkWidget>::adopt(
              static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i)));
          bool ours = false;
          // Expects find to succeed for each label that window_labels lists.
          for (const auto& label : shell.window_labels())
            ours = ours || GTK_WIDGET(shell.find(label)->window) == window.get();
          if (!ours && gtk_widget_get_visible(window.get()))
            names.emplace_back(G_OBJECT_TYPE_NAME(window.get()));
        }
        return names;
      },
      std::vector<std::string>{});
}

namespace {

// Our dialogs are toplevels of their own, not windows of the application.
template <typename F>
void each_dialog(F visit) {
  // Only message, file chooser, shortcuts and about windows are visited. The reference each window
  // holds is dropped after its visit.
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    const auto window =
        GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
    if (GTK_IS_MESSAGE_DIALOG(window.get()) || GTK_IS_FILE_CHOOSER_DIALOG(window.get()) ||
        GTK_IS_SHORTCUTS_WINDOW(window.get()) || GTK_IS_ABOUT_DIALOG(window.get()))
      visit(window.get());
  }
}

// What a shortcuts window lists ("title accelerator" lines) or an about box says (its
// program, version, website and licence).
std::string listed_text(GtkWidget* widget) {
  std::string text;
  // An about box returns at once, without walking its children. Its licence is shown only as "MIT"
  // or "other".
  if (GTK_IS_ABOUT_DIALOG(widget)) {
    auto* about = GTK_ABOUT_DIALOG(widget);
    return text_or_empty(gtk_about_dialog_get_program_name(about)) + " " +
           text_or_empty(gtk_about_dialog_get_version(about)) + "\n" +
           text_or_empty(gtk_about_dialog_get_comments(about)) + "\n" +
           text_or_empty(gtk_about_dialog_get_website(about)) + "\n" +
           (gtk_about_dialog_get_license_type(about) == GTK_LICENSE_MIT_X11 ? "MIT" : "other");
  }
  // A shortcut's title and accelerator are copied, freed, and then its children are still walked,
  // so the text lists every shortcut in widget-tree order.
  if (GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
    char* title = nullptr;
    char* accel = nullptr;
    g_object_get(widget, "title", &title, "accelerator", &accel, nullptr);
    text = text_or_empty(title) + " " + text_or_empty(accel) + "\n";
    g_free(title);
    g_free(accel);
  }
  for (auto* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    text += listed_text(child);
  return text;
}

}  // namespace

std::vector<Dialog> dialogs(GtkShellHost& host) {
  auto& shell = shell_of(host);
  return shell.main_thread().call(
      [&] {
        std::vector<Dialog> found;
        each_dialog([&](GtkWindow* window) {
          Dialog dialog;
          // The kind of window decides where the text comes from below: the listed text for
          // shortcuts and about windows, the title for file choosers, and the stored message for
          // message boxes.
          dialog.file_dialog = GTK_IS_FILE_CHOOSER_DIALOG(window) != FALSE;
          dialog.modal = gtk_window_get_modal(window) != FALSE;
          dialog.width = gtk_widget_get_width(GTK_WIDGET(window));
          if (GTK_IS_SHORTCUTS_WINDOW(window) || GTK_IS_ABOUT_DIALOG(window)) {
            dialog.text = listed_text(GTK_WIDGET(window));
          } else if (dialog.file_dialog) {
            dialog.text = text_or_empty(gtk_window_get_title(window));
            const auto folder = GObjectPtr<GFile>::adopt(
                gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window)));
            // The folder is left empty when the chooser has no current folder or it has no local
            // path.
            if (folder) dialog.folder = GCharPtr(g_file_get_path(folder.get())).get();
          } else {
            // The message as the program gave it, before the box dressed it for showing.
            dialog.text = text_or_empty(
                static_cast<const char*>(g_object_get_data(G_OBJECT(window), message_key)));
            auto* message = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(window));
            // Left to right when every line is, and so is its last character: a title cannot
            // have started a paragraph of its own, nor turned the rest of the sentence round.
            if (auto* label = gtk_widget_get_first_child(message); label && GTK_IS_LABEL(label)) {
              auto* layout = gtk_label_get_layout(GTK_LABEL(label));
              const char* shown = gtk_label_get_text(GTK_LABEL(label));
              // For empty text there is no previous character, so last is null and left_to_right
              // is false. For "Saved.", last points at the ".", and the layout's direction at that
              // byte index is checked.
              const char* last = g_utf8_find_prev_char(shown, shown + std::strlen(shown));
              dialog.left_to_right =
                  last && pango_layout_get_direction(layout, static_cast<int>(last - shown)) ==
                              PANGO_DIRECTION_LTR;
              // Any line whose resolved direction is not left to right turns the answer to false.
              for (auto* line = pango_layout_get_lines_readonly(layout); line; line = line->next)
                if (static_cast<PangoLayoutLine*>(line->data)->resolved_dir != PANGO_DIRECTION_LTR)
                  dialog.left_to_right = false;
            }
          }
          // The parent is named by the label of the shell window it is transient for. A dialog
          // with no parent, or one whose parent is not a shell window, gets no label.
          if (auto* parent = gtk_window_get_transient_for(window))
            for (const auto& label : shell.window_labels())
              if (auto* record = shell.find(label); record && record->window == parent)
                dialog.parent = label;
          found.push_back(std::move(dialog));
        });
        return found;
      },
      std::vector<Dialog>{});
}

// Every dialog that is not a file chooser counts, so shortcut and about windows add their listed
// text too.
std::vector<std::string> message_texts(GtkShellHost& host) {
  std::vector<std::string> texts;
  for (const auto& dialog : dialogs(host))
    if (!dialog.file_dialog) texts.push_back(dialog.text);
  return texts;
}

void close_dialogs(GtkShellHost& host) {
  shell_of(host).main_thread().call_void([] {
    each_dialog([](GtkWindow* window) {
      // Dialogs answer with a response, Cancel for file choosers and OK for the rest, so their
      // response handlers run. Other kinds, such as a shortcuts window, are destroyed.
      if (GTK_IS_DIALOG(window))
        gtk_dialog_response(GTK_DIALOG(window), GTK_IS_FILE_CHOOSER_DIALOG(window)
                                                    ? GTK_RESPONSE_CANCEL
                                                    : GTK_RESPONSE_OK);
      else
        gtk_window_destroy(window);
    });
  });
}

std::optional<RecentFile> recent_file(GtkShellHost& host, const std::filesystem::path& path) {
  return shell_of(host).main_thread().call(
      [&]() -> std::optional<RecentFile> {
        // A fresh manager reads the stored recent list instead of the default instance the shell
        // adds to.
        const auto manager = GObjectPtr<GtkRecentManager>::adopt(gtk_recent_manager_new());
        const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
        const GCharPtr uri(g_file_get_uri(file.get()));
        GtkRecentInfo* info = gtk_recent_manager_lookup_item(manager.get(), uri.get(), nullptr);
        if (!info) return std::nullopt;
        RecentFile found{text_or_empty(gtk_recent_info_get_mime_type(info)), ""};
        gsize count = 0;
        char** apps = gtk_recent_info_get_applications(info, &count);
        // Only the first application registered for the file is reported; with none, the name
        // stays empty.
        if (count > 0) found.application = apps[0];
        g_strfreev(apps);
        gtk_recent_info_unref(info);
        return found;
      },
      std::optional<RecentFile>{});
}

void close_window(GtkShellHost& host, const std::string& label) {
  auto& shell = shell_of(host);
  shell.main_thread().call_void([&] {
    // Closing rather than destroying lets the window's close-request handlers run, and an unknown
    // label closes nothing.
    if (auto* record = shell.find(label)) gtk_window_close(record->window);
  });
}

void quit(GtkShellHost& host) {
  auto& shell = shell_of(host);
  // Posted without waiting, since quitting ends the main loop that would run the call.
  shell.post([&shell] { g_application_quit(G_APPLICATION(shell.application())); });
}

}  // namespace oxmira::gtk::test_access
