#include <cstring>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "util/catch_all.hpp"

// What a deck window reports to its observer: changes to its file, its page's script dialogs
// and commits, what the sandbox blocked, the bar's button, and a page process that died.

namespace oxmira::gtk {
namespace {

// The deck's scripts cannot reach our world's code, its listener or its channel; the channel
// carries host names only.
constexpr const char* blocked_channel = "oxmiraBlocked";
constexpr const char* report_blocked_script = R"JS((() => {
  const channel = window.webkit.messageHandlers.oxmiraBlocked;
  const network = new Set(["http:", "https:", "ws:", "wss:"]);
  let left = 5000;
  addEventListener("securitypolicyviolation", (event) => {
    if (!event.isTrusted || left <= 0) return;
    let url;
    try { url = new URL(event.blockedURI); } catch { return; }
    if (!network.has(url.protocol) || !url.hostname || url.hostname.length > 253) return;
    left -= 1;
    channel.postMessage(url.hostname);
  }, true);
})();)JS";

// Tells the window's observer, if it has one; nothing it throws may pass into GTK.
template <typename Tell>
void tell(WindowRecord* record, Tell tell) {
  if (const auto observer = record ? record->deck.observer : nullptr)
    catch_all([&] { tell(*observer); });
}

const char* label_of(gpointer object) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(object), "oxmira-label"));
}

void on_blocked(WebKitUserContentManager* content, JSCValue* value, gpointer self) {
  if (!jsc_value_is_string(value)) return;
  const GCharPtr host(jsc_value_to_string(value));
  if (!host || std::strlen(host.get()) > 255) return;
  auto* shell = static_cast<GtkShell*>(self);
  tell(shell->deck_of(shell->find(content)),
       [&](DeckWindowObserver& observer) { observer.request_blocked(host.get()); });
}

void on_file_event(GFileMonitor* monitor, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
      event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED)
    return;
  tell(static_cast<GtkShell*>(self)->find(label_of(monitor)),
       [](DeckWindowObserver& observer) { observer.file_changed(); });
}

// Kept on the view from its page's end to the next page: WebKit crashes the program when asked
// to print a view without a page.
constexpr const char* page_ended_mark = "oxmira-page-ended";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_object_set_data(G_OBJECT(view), page_ended_mark, nullptr);
  tell(static_cast<GtkShell*>(self)->find(view),
       [](DeckWindowObserver& observer) { observer.page_committed(); });
}

void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                      gpointer self) {
  g_object_set_data(G_OBJECT(view), page_ended_mark, GINT_TO_POINTER(1));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours: the network blocked again
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  if (!record || record->kind != WindowKind::deck) return;
  if (shell->forget_page_full_screen(*record)) {
    // Not from inside the old view's own signal.
    shell->post([weak = shell->weak_from_this(), label = record->label] {
      const auto shell = weak.lock();
      if (auto* record = shell ? shell->find(label) : nullptr) shell->renew_deck_view(*record);
    });
  }
  const auto why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::out_of_memory
                                                                      : PageEnd::crashed;
  tell(record, [why](DeckWindowObserver& observer) { observer.page_ended(why); });
}

// WebKit shows a page's script dialog inside the page's view, where the window's own keys still
// work. The page's scripts wait while it is open, and so does anything we ask of the page: an
// answer from our script world means the dialog has closed.
struct DialogWatch {
  std::weak_ptr<GtkShell> shell;
  std::string label;
};

void on_dialog_closed(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<DialogWatch> watch(static_cast<DialogWatch*>(data));
  GError* raw_error = nullptr;
  const auto answer = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  const ErrorPtr error(raw_error);  // a page gone or replaced has no dialog either
  if (const auto shell = watch->shell.lock())
    tell(shell->find(watch->label),
         [](DeckWindowObserver& observer) { observer.script_dialog(false); });
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  if (!record || !record->deck.observer) return FALSE;
  tell(record, [](DeckWindowObserver& observer) { observer.script_dialog(true); });
  webkit_web_view_evaluate_javascript(
      view, "0", -1, sandbox_world, nullptr, nullptr, on_dialog_closed,
      std::make_unique<DialogWatch>(shell->weak_from_this(), record->label).release());
  return FALSE;
}

}  // namespace

bool page_has_ended(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), page_ended_mark) != nullptr;
}

void GtkShell::add_sandbox_reports(WebKitUserContentManager* content) {
  add_world_script(content, report_blocked_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                   blocked_channel, G_CALLBACK(on_blocked), this);
}

WindowRecord* GtkShell::deck_of(WindowRecord* record) {
  if (record && record->kind == WindowKind::presenter) record = find(record->owner);
  return record && record->kind == WindowKind::deck ? record : nullptr;
}

void GtkShell::watch_deck_view(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), this);
}

void GtkShell::watch_deck_activity(WindowRecord& record, DeckParts parts,
                                   const std::filesystem::path& file) {
  record.deck = std::move(parts);
  if (!file.empty()) {
    const auto watched = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
    GError* raw_error = nullptr;
    record.deck.file_monitor = GObjectPtr<GFileMonitor>::adopt(
        g_file_monitor_file(watched.get(), G_FILE_MONITOR_NONE, nullptr, &raw_error));
    const ErrorPtr error(raw_error);  // without a watch the deck still shows; it only won't follow
    if (record.deck.file_monitor) {
      g_object_set_data_full(G_OBJECT(record.deck.file_monitor.get()), "oxmira-label",
                             g_strdup(record.label.c_str()), g_free);
      g_signal_connect(record.deck.file_monitor.get(), "changed", G_CALLBACK(on_file_event), this);
    }
  }
  watch_deck_view(record.view);
  g_object_set_data_full(G_OBJECT(record.deck.bar.button), "oxmira-label",
                         g_strdup(record.label.c_str()), g_free);
  g_signal_connect(record.deck.bar.button, "clicked",
                   G_CALLBACK(+[](GtkButton* button, gpointer self) {
                     tell(static_cast<GtkShell*>(self)->find(label_of(button)),
                          [](DeckWindowObserver& observer) { observer.bar_button_chosen(); });
                   }),
                   this);
}

}  // namespace oxmira::gtk
