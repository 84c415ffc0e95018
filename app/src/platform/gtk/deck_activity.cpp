#include <cstring>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "util/catch_all.hpp"

// What a deck window reports to its observer: changes to its file, its page's script dialogs
// and commits, what the sandbox blocked, and the bar's button.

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
  tell(static_cast<GtkShell*>(self)->find_deck(content),
       [&](DeckWindowObserver& observer) { observer.request_blocked(host.get()); });
}

void on_file_event(GFileMonitor* monitor, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
      event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED)
    return;
  tell(static_cast<GtkShell*>(self)->find(label_of(monitor)),
       [](DeckWindowObserver& observer) { observer.file_changed(); });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  tell(static_cast<GtkShell*>(self)->find(view),
       [](DeckWindowObserver& observer) { observer.page_committed(); });
}

// A script dialog of a deck page, answered by the user in a dialog of ours, so the window
// knows exactly while one is open.
struct ScriptDialog {
  GtkShell* shell;
  std::string label;
  WebKitScriptDialog* request;  // our reference
  GtkEntry* entry = nullptr;    // prompts only
};

void on_script_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<ScriptDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->request, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      webkit_script_dialog_prompt_set_text(
          pending->request,
          accepted ? gtk_editable_get_text(GTK_EDITABLE(pending->entry)) : nullptr);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// Runs once, however the dialog goes: answered, or destroyed with its deck window.
void on_script_dialog_destroyed(GtkWidget*, gpointer data) {
  const std::unique_ptr<ScriptDialog> pending(static_cast<ScriptDialog*>(data));
  webkit_script_dialog_close(pending->request);
  webkit_script_dialog_unref(pending->request);
  tell(pending->shell->find(pending->label),
       [](DeckWindowObserver& observer) { observer.script_dialog(false); });
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  if (!record || !record->deck.observer) return FALSE;
  const auto type = webkit_script_dialog_get_dialog_type(request);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  auto* dialog = gtk_message_dialog_new(
      record->window,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s",
      leaving ? "Are you sure you want to leave this page?"
              : webkit_script_dialog_get_message(request));
  if (leaving)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(record->window));
  gtk_window_set_application(GTK_WINDOW(dialog), shell->application());
  auto* pending =
      std::make_unique<ScriptDialog>(shell, record->label, webkit_script_dialog_ref(request))
          .release();
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? "_Stay on Page" : "_Cancel",
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? "_Leave Page" : "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = GTK_ENTRY(gtk_entry_new());
    gtk_editable_set_text(GTK_EDITABLE(pending->entry),
                          webkit_script_dialog_prompt_get_default_text(request));
    gtk_entry_set_activates_default(pending->entry, TRUE);
    gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                   GTK_WIDGET(pending->entry));
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_script_dialog_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_script_dialog_destroyed), pending);
  tell(record, [](DeckWindowObserver& observer) { observer.script_dialog(true); });
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

}  // namespace

void GtkShell::add_sandbox_reports(WebKitUserContentManager* content) {
  auto* script = webkit_user_script_new_for_world(
      report_blocked_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, sandbox_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, blocked_channel,
                                                              sandbox_world);
  g_signal_connect(content, "script-message-received::oxmiraBlocked", G_CALLBACK(on_blocked), this);
}

WindowRecord* GtkShell::find_deck(WebKitUserContentManager* content) {
  auto* record = find(content);
  if (record && record->kind == WindowKind::presenter) record = find(record->owner);
  return record && record->kind == WindowKind::deck ? record : nullptr;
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
  g_signal_connect(record.view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(record.view, "script-dialog", G_CALLBACK(on_script_dialog), this);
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
