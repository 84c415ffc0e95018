#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <cstring>

#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/gtk/script_json.hpp"

// The library window: the program's own page, served from embedded assets under its own
// scheme and policy, with the only script bridge in the program.

// From the generated resource bundle; registered by hand, since a static library's
// constructors are dropped by the linker.
extern "C" void oxmira_library_assets_register_resource(void);

namespace oxmira::gtk {
namespace {

constexpr const char* app_scheme = "oxmira";
constexpr const char* app_origin = "oxmira://app/";
// Resource path prefix: a request for /css/a.css is looked up as /app/oxmira/ui/css/a.css.
constexpr const char* asset_root = "/app/oxmira/ui/";
// Must match both messageHandlers.oxmira in bridge_script and the detail of the signal connected
// in create_library_window.
constexpr const char* bridge_name = "oxmira";

// Injected before the page's own script: invoke with a promise reply, listen for events.
constexpr const char* bridge_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.oxmira;
  const listeners = new Map();
  const bridge = Object.freeze({
    invoke(name, args) {
      return handler.postMessage({ name: String(name), args: args === undefined ? {} : args });
    },
    listen(event, callback) {
      const list = listeners.get(event) || [];
      list.push(callback);
      listeners.set(event, list);
      return () => listeners.set(event, (listeners.get(event) || []).filter((c) => c !== callback));
    },
  });
  Object.defineProperty(window, "__OXMIRA__", { value: bridge });
  Object.defineProperty(window, "__OXMIRA_EMIT__", {
    value: (event, payload) => {
      for (const callback of listeners.get(event) || []) {
        try { callback({ event, payload }); } catch (error) { console.error(error); }
      }
    },
  });
})();)JS";

// The page's words for this desktop, as a read-only global set before the page's script runs.
std::string words_script(const LibraryPageWords& words) {
  const nlohmann::json data{
      {"reveal", words.reveal}, {"openKeys", words.open_keys}, {"home", g_get_home_dir()}};
  // A defineProperty with only a value makes the global non-writable and non-configurable, so the
  // page cannot replace it; the freeze is shallow.
  return "Object.defineProperty(window, \"__OXMIRA_WORDS__\", { value: Object.freeze(" +
         script_json(data) + ") });";
}

void add_start_script(WebKitUserContentManager* content, const char* source) {
  // Top frame only, at document start, so the global exists before any of the page's own scripts
  // run; there are no allow or block lists.
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // Our reference is dropped once the script is added; the manager keeps the script.
  webkit_user_script_unref(script);
}

// Chosen by suffix alone; any other file, such as a .png, goes out as application/octet-stream,
// which nosniff keeps the browser from guessing past.
const char* content_type_of(const std::string& path) {
  if (g_str_has_suffix(path.c_str(), ".html")) return "text/html; charset=utf-8";
  if (g_str_has_suffix(path.c_str(), ".css")) return "text/css; charset=utf-8";
  if (g_str_has_suffix(path.c_str(), ".js")) return "text/javascript; charset=utf-8";
  if (g_str_has_suffix(path.c_str(), ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void serve_asset(WebKitURISchemeRequest* request, const std::string& csp) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";
  GBytes* bytes = nullptr;
  // Only URIs on the app origin are looked up; any other host under the scheme gets an empty 404.
  if (std::strcmp(webkit_uri_scheme_request_get_uri(request), app_origin) == 0 ||
      g_str_has_prefix(webkit_uri_scheme_request_get_uri(request), app_origin)) {
    const std::string resource = std::string(asset_root) + path.substr(1);
    // A path containing ".." anywhere, even in a name like a..b, is never looked up and ends in
    // 404.
    if (path.find("..") == std::string::npos)
      bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  // When nothing was found, size stays 0 and an empty stream still backs the 404 response.
  const gint64 size = bytes ? static_cast<gint64>(g_bytes_get_size(bytes)) : 0;
  const auto stream = GObjectPtr<GInputStream>::adopt(
      bytes ? g_memory_input_stream_new_from_bytes(bytes) : g_memory_input_stream_new());
  // The memory stream holds its own reference to the bytes, so ours can go.
  if (bytes) g_bytes_unref(bytes);
  const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  // A found but empty asset still gets 200, since bytes is non-null.
  if (size > 0 || bytes) {
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), content_type_of(path));
    // The content type goes both on the response and into the headers, next to the policy and
    // nosniff.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type_of(path));
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  } else {
    webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // The label stored on the content manager when the window was made names the sending window; a
  // missing one is passed as empty.
  const char* label =
      static_cast<const char*>(g_object_get_data(G_OBJECT(manager), "oxmira-label"));
  GCharPtr text(jsc_value_to_json(message, 0));
  // Parsed without exceptions: invalid JSON yields a discarded value, which fails the object check
  // and answers "malformed command".
  const auto parsed = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
  if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command");
    return TRUE;
  }
  // Missing args become an empty object; args of any other type are passed on as they are.
  const auto args = parsed.value("args", nlohmann::json::object());
  const auto answer =
      shell->handlers().on_command(label ? label : "", parsed["name"].get<std::string>(), args);
  if (!answer) {
    // A handler error rejects the page's promise with the error's text.
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(message);
  // The answer is rebuilt from JSON in the sender's JavaScript context and resolves the page's
  // promise.
  const auto value =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, script_json(*answer).c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

gboolean library_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page stays on its own origin and opens nothing.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      g_str_has_prefix(uri, app_origin))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void GtkShell::prepare_library_context() {
  // Must run before the scheme handler looks up any asset.
  oxmira_library_assets_register_resource();
  library_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  // The page keeps nothing: WebKit's default session would fill the user's folders.
  library_session_ =
      GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  // The handler reads config_.library_csp on each request, and it gets this with no destroy
  // notify, so the shell must outlive the context.
  webkit_web_context_register_uri_scheme(
      library_context_.get(), app_scheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        serve_asset(request, static_cast<GtkShell*>(self)->config_.library_csp);
      },
      this, nullptr);
  auto* security = webkit_web_context_get_security_manager(library_context_.get());
  // Marked secure, the scheme's pages are treated like https ones.
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
  library_settings_ = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  g_object_set(library_settings_.get(), "enable-developer-extras", FALSE, "enable-webrtc", FALSE,
               "enable-media-stream", FALSE, "javascript-can-open-windows-automatically", FALSE,
               nullptr);
}

namespace {

// The page is our own, so a process that died (the system out of memory) gets a new one at
// once; a page that dies again within seconds is left for the user to close and reopen.
void restart_library_page(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  // A process ended on purpose through the API is not restarted.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  constexpr const char* last_key = "oxmira-last-restart";
  const auto now = g_get_monotonic_time();
  const auto* last = static_cast<const gint64*>(g_object_get_data(G_OBJECT(view), last_key));
  // The page is left dead within ten seconds of the last restart: a crash 4 s after a restart is
  // not reloaded, but one 12 s after is.
  if (last && now - *last < 10 * G_USEC_PER_SEC) return;
  // The time of the restart is kept on the view itself and freed with it.
  g_object_set_data_full(G_OBJECT(view), last_key, g_memdup2(&now, sizeof now), g_free);
  webkit_web_view_reload(view);
}

}  // namespace

std::expected<void, std::string> GtkShell::create_library_window(LibraryWindowSettings settings) {
  using Result = std::expected<void, std::string>;
  // The body goes to main_.call together with a fallback result whose message says the event loop
  // has ended.
  return main_.call(
      [&]() -> Result {
        if (!started_) return std::unexpected("the application is not running");
        // Labels are unique, so a second window with a label already in use is refused.
        if (find(settings.label))
          return std::unexpected("a window labelled " + settings.label + " exists");
        // Made with the first library window: a start with decks to show never needs it.
        if (!library_context_) prepare_library_context();
        auto content =
            GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        g_object_set_data_full(G_OBJECT(content.get()), "oxmira-label",
                               g_strdup(settings.label.c_str()), g_free);
        // With no script world given, the handler lives in the page's own world, where
        // bridge_script finds it.
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), bridge_name, nullptr);
        g_signal_connect(content.get(), "script-message-with-reply-received::oxmira",
                         G_CALLBACK(on_bridge_message), this);
        // The bridge goes in first, so __OXMIRA__ exists before the words and before the page's
        // script.
        add_start_script(content.get(), bridge_script);
        add_start_script(content.get(), words_script(settings.words).c_str());
        // Every library view shares the one context, session and settings made in
        // prepare_library_context.
        auto* view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", library_context_.get(),
                         "network-session", library_session_.get(), "settings",
                         library_settings_.get(), "user-content-manager", content.get(), nullptr));
        auto* window = new_window(WindowKind::library, settings.title, settings.inner_size,
                                  settings.min_inner_size, view);
        // Library windows get no navigation or new-window callbacks and no network.
        register_window(std::make_unique<WindowRecord>(WindowRecord{.label = settings.label,
                                                                    .kind = WindowKind::library,
                                                                    .window = window,
                                                                    .view = view,
                                                                    .on_navigate = {},
                                                                    .on_new_window = {},
                                                                    .content = content,
                                                                    .network_allowed = false,
                                                                    .owner = {},
                                                                    .bounds = std::nullopt,
                                                                    .link_click = std::nullopt,
                                                                    .deck = {}}));
        g_signal_connect(view, "decide-policy", G_CALLBACK(library_policy), nullptr);
        g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission_request), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(restart_library_page), nullptr);
        webkit_web_view_load_uri(view, (std::string(app_origin) + settings.page).c_str());
        gtk_window_present(window);
        return {};
      },
      Result(std::unexpected("the event loop has ended")));
}

}  // namespace oxmira::gtk
