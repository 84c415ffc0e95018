#include <libsoup/soup.h>

#include <cstring>
#include <functional>

#include "decks/deck_protocol.hpp"
#include "platform/gtk/file_stream.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"

// Deck and presenter web views: the sandbox, the deck scheme and the window policies.

namespace oxmira::gtk {
namespace {

// A second layer that does not depend on the page's policy: no request to the network at all.
constexpr const char* network_block_rules = R"([
  {"trigger": {"url-filter": "^[hH][tT][tT][pP][sS]?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^[wW][sS][sS]?:"}, "action": {"type": "block"}}
])";

// Features that open connections or look up names without asking the page's policy.
constexpr const char* disabled_features[] = {"LinkPreconnect", "LinkPreconnectEarlyHints",
                                             "LinkDNSPrefetch"};

void configure_sandbox_settings(WebKitSettings* settings) {
  g_object_set(settings, "enable-javascript", TRUE, "javascript-can-open-windows-automatically",
               TRUE, "enable-webrtc", FALSE, "enable-media-stream", FALSE,
               "enable-developer-extras", FALSE, "enable-webaudio", TRUE,
               "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
               FALSE, "enable-write-console-messages-to-stdout", FALSE, nullptr);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* name : disabled_features)
      if (std::strcmp(webkit_feature_get_identifier(feature), name) == 0)
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

bool is_remote(const char* uri) {
  return g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") ||
         g_str_has_prefix(uri, "ws:") || g_str_has_prefix(uri, "wss:");
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  const auto size = response.body ? static_cast<gint64>(response.body->length) : 0;
  // Streamed from the file: a deck of hundreds of megabytes is never copied whole here.
  const auto stream = GObjectPtr<GInputStream>::adopt(
      response.body ? file_body_stream_new(std::move(*response.body)) : g_memory_input_stream_new());
  const auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Not Found");
  // An answer without a type is not shown, so the old page would stay; not found is an empty
  // page. The type goes to WebKit only: the answer keeps its (absent) headers.
  if (response.status != 200) webkit_uri_scheme_response_set_content_type(reply.get(), "text/html");
  if (!response.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (name == "Content-Type")
        webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The "create" handler decides; a window that may not open one refuses here already.
    if (record && record->on_new_window)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{uri ? uri : "",
                                  webkit_navigation_action_is_user_gesture(action) != FALSE};
  if (record && record->on_navigate && record->on_navigate(request) == NavigationDecision::allow)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* create_window(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  if (!record || !record->on_new_window) return nullptr;
  return shell->create_presenter(*record, action);
}

void connect_view_policies(WebKitWebView* view, GtkShell* shell) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission_request), shell);
  g_signal_connect(view, "create", G_CALLBACK(create_window), shell);
}

std::string colour_css(const Rgba& colour) {
  char css[256];
  // The menu bar sits on the deck's dark background, so its titles get a light colour.
  std::snprintf(css, sizeof css,
                "window.deck { background-color: rgba(%u,%u,%u,%.3f); }"
                " window.deck menubar > item { color: #eceef3; }",
                colour.red, colour.green, colour.blue, colour.alpha / 255.0);
  return std::string(css);
}

// Waits for one of the filter store's answers; start-up cannot go on without it.
ContentFilterPtr wait_for_filter(const std::function<void(GAsyncReadyCallback, gpointer)>& start,
                                 WebKitUserContentFilter* (*finish)(WebKitUserContentFilterStore*,
                                                                    GAsyncResult*, GError**)) {
  struct Answer {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    decltype(finish) finish_call;
  } answer{false, nullptr, finish};
  start(
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        GError* error = nullptr;
        answer->filter =
            answer->finish_call(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        if (error) g_error_free(error);
        answer->done = true;
      },
      &answer);
  while (!answer.done) g_main_context_iteration(nullptr, TRUE);
  return ContentFilterPtr(answer.filter);
}

// The compiled block list: loaded from the store when this version of the rules was compiled
// before, compiled (and stored) otherwise.
ContentFilterPtr network_block_list(const std::filesystem::path& store_path) {
  const auto store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(store_path.c_str()));
  const std::string id = "oxmira-block-network-" + std::to_string(g_str_hash(network_block_rules));
  if (auto loaded = wait_for_filter(
          [&](GAsyncReadyCallback done, gpointer data) {
            webkit_user_content_filter_store_load(store.get(), id.c_str(), nullptr, done, data);
          },
          webkit_user_content_filter_store_load_finish))
    return loaded;
  GBytes* rules = g_bytes_new_static(network_block_rules, std::strlen(network_block_rules));
  auto compiled = wait_for_filter(
      [&](GAsyncReadyCallback done, gpointer data) {
        webkit_user_content_filter_store_save(store.get(), id.c_str(), rules, nullptr, done, data);
      },
      webkit_user_content_filter_store_save_finish);
  g_bytes_unref(rules);
  return compiled;
}

}  // namespace

void GtkShell::prepare_deck_context() {
  deck_session_ = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  g_signal_connect(deck_session_.get(), "download-started",
                   G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                     const char* uri =
                         webkit_uri_request_get_uri(webkit_download_get_request(download));
                     if (uri && is_remote(uri)) webkit_download_cancel(download);
                   }),
                   nullptr);
  deck_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(
      deck_context_.get(), std::string(DECK_SCHEME).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        const std::weak_ptr<GtkShell> weak = shell->weak_from_this();
        auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
        shell->handlers().on_deck_request(
            webkit_uri_scheme_request_get_uri(request),
            [weak, held](SchemeResponse response) mutable {
              const auto shell = weak.lock();
              if (!shell) return;
              // The request is finished where WebKit lives: on the main thread. Tasks are
              // copyable, the response (an open file) is not.
              auto owned = std::make_shared<SchemeResponse>(std::move(response));
              shell->post([held = std::move(held), owned] {
                finish_scheme_request(held.get(), std::move(*owned));
              });
            });
      },
      this, nullptr);
  auto* security = webkit_web_context_get_security_manager(deck_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(DECK_SCHEME).c_str());

  deck_settings_ = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  configure_sandbox_settings(deck_settings_.get());

  network_filter_ = network_block_list(std::filesystem::path(g_get_user_cache_dir()) /
                                       config_.application_id / "filters");
  if (!network_filter_) {
    // Without the second layer decks would rest on their policy alone; refuse to run so.
    std::fputs("error while building Oxmira: the network block list could not be compiled\n",
               stderr);
    std::_Exit(101);
  }
}

std::expected<void, std::string> GtkShell::create_deck_window(DeckWindowSettings settings) {
  using Result = std::expected<void, std::string>;
  return main_.call(
      [&]() -> Result {
        if (!started_) return std::unexpected("the application is not running");
        if (find(settings.label))
          return std::unexpected("a window labelled " + settings.label + " exists");
        auto content =
            GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        if (!settings.allow_network)
          webkit_user_content_manager_add_filter(content.get(), network_filter_.get());
        add_sandbox_reports(content.get());
        auto* view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", deck_context_.get(),
                         "network-session", deck_session_.get(), "settings", deck_settings_.get(),
                         "user-content-manager", content.get(), nullptr));
        const GdkRGBA background{
            settings.background.red / 255.0f, settings.background.green / 255.0f,
            settings.background.blue / 255.0f, settings.background.alpha / 255.0f};
        webkit_web_view_set_background_color(view, &background);
        auto* window =
            new_window(settings.title, settings.inner_size, settings.min_inner_size, view);
        const auto bar = make_deck_bar(view);
        gtk_widget_add_css_class(GTK_WIDGET(window), "deck");
        if (!deck_css_) {
          deck_css_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
          gtk_css_provider_load_from_data(
              deck_css_.get(), (colour_css(settings.background) + deck_bar_css).c_str(), -1);
          gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                                     GTK_STYLE_PROVIDER(deck_css_.get()),
                                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        register_window(std::make_unique<WindowRecord>(
            WindowRecord{.label = settings.label,
                         .kind = WindowKind::deck,
                         .window = window,
                         .view = view,
                         .on_navigate = std::move(settings.on_navigate),
                         .on_new_window = std::move(settings.on_new_window),
                         .content = content,
                         .network_allowed = settings.allow_network,
                         .deck = {}}));
        watch_deck_activity(
            *find(settings.label),
            DeckParts{.observer = std::move(settings.observer), .file_monitor = {}, .bar = bar},
            settings.watched_file);
        connect_view_policies(view, this);
        webkit_web_view_load_uri(view, settings.url.c_str());
        gtk_window_present(window);
        return {};
      },
      Result(std::unexpected("the event loop has ended")));
}

WebKitWebView* GtkShell::create_presenter(WindowRecord& opener, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // WebKit reports a window opened on a blank page with an empty URL.
  const std::string requested = uri && *uri ? uri : "about:blank";
  auto settings = opener.on_new_window(
      NewWindowRequest{requested, std::nullopt, std::nullopt,
                       webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (!settings || find(settings->label)) return nullptr;
  // Related to the opener: same web process, so the deck can script its presenter view.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener.view,
                                            "settings", deck_settings_.get(),
                                            "user-content-manager", opener.content.get(), nullptr));
  const Size size = settings->size.value_or(Size{800, 500});
  auto* window = new_window(settings->title, size, Size{1, 1}, view, /*menu_bar=*/false);
  register_window(
      std::make_unique<WindowRecord>(WindowRecord{.label = settings->label,
                                                  .kind = WindowKind::presenter,
                                                  .window = window,
                                                  .view = view,
                                                  .on_navigate = std::move(settings->on_navigate),
                                                  .on_new_window = {},
                                                  .content = opener.content,
                                                  .network_allowed = opener.network_allowed,
                                                  .deck = {}}));
  connect_view_policies(view, this);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer window) {
                     // Sizes come from the page's window features. GTK 4 leaves placement to
                     // the window manager, so a requested position cannot be honoured.
                     GdkRectangle geometry{};
                     webkit_window_properties_get_geometry(
                         webkit_web_view_get_window_properties(view), &geometry);
                     if (geometry.width > 0 && geometry.height > 0)
                       set_content_size(GTK_WINDOW(window), view,
                                        Size{geometry.width, geometry.height});
                     gtk_window_present(GTK_WINDOW(window));
                   }),
                   window);
  return view;
}

void GtkShell::set_window_network(const std::string& label, bool allowed) {
  // Runs before any navigation the caller asks for next.
  main_.call_void([self = shared_from_this(), label, allowed] {
    auto* record = self->find(label);
    if (!record || record->kind != WindowKind::deck || record->network_allowed == allowed) return;
    if (allowed)
      webkit_user_content_manager_remove_all_filters(record->content.get());
    else
      webkit_user_content_manager_add_filter(record->content.get(), self->network_filter_.get());
    // Presenter windows share the deck's content manager; keep their records in step.
    for (auto& [other, each] : self->windows_)
      if (each->content.get() == record->content.get()) each->network_allowed = allowed;
  });
}

}  // namespace oxmira::gtk
