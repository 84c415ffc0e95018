#include <libsoup/soup.h>

#include <cstring>
#include <functional>

#include "decks/deck_protocol.hpp"
#include "decks/window_placement.hpp"
#include "platform/gtk/deck_window_css.hpp"
#include "platform/gtk/file_stream.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/gtk/network_block_list.hpp"
#include "platform/gtk/page_context_menu.hpp"
#include "platform/gtk/page_widget_limits.hpp"
#include "platform/gtk/response_gate.hpp"

// Deck and presenter web views: the sandbox, the deck scheme and the window policies.

namespace oxmira::gtk {
namespace {

// Features that open connections or look up names without asking the page's policy, and the
// bubble that shows a form field's message: GTK lays a message of megabytes out on the main
// thread, and no signal lets the program cut it.
constexpr const char* disabled_features[] = {"LinkPreconnect", "LinkPreconnectEarlyHints",
                                             "LinkDNSPrefetch", "InteractiveFormValidation"};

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

}  // namespace

void add_world_script(WebKitUserContentManager* content, const char* script,
                      WebKitUserContentInjectedFrames frames, const char* channel,
                      GCallback on_message, gpointer data) {
  auto* user_script = webkit_user_script_new_for_world(
      script, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, sandbox_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler(content, channel, sandbox_world);
  g_signal_connect(content, (std::string("script-message-received::") + channel).c_str(),
                   on_message, data);
}

void ask_page(WebKitWebView* view, std::function<void()> answered) {
  webkit_web_view_evaluate_javascript(
      view, "0", -1, sandbox_world, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::function<void()>> answered(
            static_cast<std::function<void()>*>(data));
        GError* raw_error = nullptr;
        const auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
        const ErrorPtr error(raw_error);
        (*answered)();
      },
      std::make_unique<std::function<void()>>(std::move(answered)).release());
}

namespace {

// The view's gate, made on first use; it lives as long as the view.
ResponseGate& gate_of(WebKitWebView* view) {
  constexpr const char* key = "oxmira-response-gate";
  if (auto* gate = static_cast<ResponseGate*>(g_object_get_data(G_OBJECT(view), key))) return *gate;
  auto owned = std::make_unique<ResponseGate>();
  auto& gate = *owned;
  g_object_set_data_full(G_OBJECT(view), key, owned.release(), [](gpointer data) {
    const std::unique_ptr<ResponseGate> adopted(static_cast<ResponseGate*>(data));
  });
  return gate;
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  const auto size = response.body ? static_cast<gint64>(response.body->length) : 0;
  std::function<void()> on_end;
  if (auto* view = webkit_uri_scheme_request_get_web_view(request); view && response.body)
    on_end = gate_of(view).body_started(response.body->length);
  // Streamed from the file: a deck of hundreds of megabytes is never copied whole here.
  const auto stream = GObjectPtr<GInputStream>::adopt(
      response.body ? file_body_stream_new(std::move(*response.body), std::move(on_end))
                    : g_memory_input_stream_new());
  const auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Not Found");
  // An answer without a type is not shown, so the old page would stay; not found is an empty
  // page. It is of the deck's own origin, so a deck that framed it could write its script into
  // it and run that without the deck's policy: WebKit is told to give it an origin of its own,
  // which the deck cannot reach into, and to load and run nothing of a page's there. Type and
  // policy go to WebKit only: the answer keeps its (absent) headers.
  auto sent_headers = response.headers;
  if (response.status != 200) {
    webkit_uri_scheme_response_set_content_type(reply.get(), "text/html");
    sent_headers.emplace_back("Content-Security-Policy",
                              "sandbox allow-scripts; default-src 'none'");
  }
  if (!sent_headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : sent_headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (name == "Content-Type")
        webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

NavigationType navigation_type(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationType::link_clicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationType::form_submitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationType::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      break;
  }
  return NavigationType::other;
}

// A navigation as WebKit reports it, with what the page saw of the link behind it. The report of
// a link click is taken by the first link navigation that follows, whichever its address.
NavigationRequest navigation_request(WindowRecord* record, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request{
      .url = uri ? uri : "",
      .type = navigation_type(webkit_navigation_action_get_navigation_type(action)),
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .frame = FrameKind::unknown,
      .pointer_click = false};
  if (record && request.type == NavigationType::link_clicked) {
    if (const auto click = std::exchange(record->link_click, std::nullopt);
        click && click->url == request.url) {
      request.frame = click->main_frame ? FrameKind::main : FrameKind::sub;
      request.pointer_click = click->pointer;
    }
  }
  return request;
}

bool allowed(WindowRecord* record, const NavigationRequest& request) {
  return record && record->on_navigate && record->on_navigate(request) == NavigationDecision::allow;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer self) {
  auto* record = static_cast<GtkShell*>(self)->find(view);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The document has arrived and WebKit now says which frame it is for: ask again.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
    if (!allowed(record,
                 {.url = uri ? uri : "", .frame = main ? FrameKind::main : FrameKind::sub})) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // What WebKit would show at once is shown once the whole deck has reached the page.
    if (main && webkit_response_policy_decision_is_mime_type_supported(response) &&
        gate_of(view).hold([held = GObjectPtr<WebKitPolicyDecision>::ref(decision)](bool begin) {
          if (begin)
            webkit_policy_decision_use(held.get());
          else
            webkit_policy_decision_ignore(held.get());
        }))
      return TRUE;
    return FALSE;  // WebKit's own handling
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The "create" handler decides; a window that may not open one refuses here already.
    if (record && record->on_new_window)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (allowed(record, navigation_request(record, action)))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

WebKitWebView* create_window(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  if (!record || !record->on_new_window) return nullptr;
  auto request = navigation_request(record, action);
  // WebKit reports a window opened on a blank page with an empty URL.
  if (request.url.empty()) request.url = "about:blank";
  return shell->create_presenter(*record, std::move(request));
}

void connect_view_policies(WebKitWebView* view, GtkShell* shell) {
  limit_page_widgets(view);
  prune_page_context_menu(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission_request), shell);
  g_signal_connect(view, "create", G_CALLBACK(create_window), shell);
  // A deck reads nothing of the user's: a file input would hand it a file, picked in a dialog
  // that the deck opens on any key and the next slide keys answer.
  g_signal_connect(view, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request) {
                     webkit_file_chooser_request_cancel(request);
                     return TRUE;
                   }),
                   nullptr);
  // window.print() would open a dialog on the page's say-so, again and again.
  g_signal_connect(view, "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*) { return TRUE; }),
                   nullptr);
}

// Shows a presenter window where and at the size its page asked for: on the monitor that holds
// the requested position, never larger than its deck's work area.
void show_presenter(WebKitWebView* view, gpointer self) {
  auto* record = static_cast<GtkShell*>(self)->find(view);
  if (!record) return;
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  Placement requested;
  if (geometry.width > 0 && geometry.height > 0)
    requested.size = Size{geometry.width, geometry.height};
  if (geometry.x != 0 || geometry.y != 0) requested.position = Point{geometry.x, geometry.y};
  const auto placed = place_presenter(
      requested, work_areas(gtk_widget_get_display(GTK_WIDGET(record->window))), record->bounds);
  if (placed.size) set_content_size(record->window, view, *placed.size);
  present_at(record->window, placed.position);
}

}  // namespace

std::string GtkShell::deck_window_of(WebKitURISchemeRequest* request) {
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  auto* deck = view ? deck_of(find(view)) : nullptr;
  return deck ? deck->label : std::string();
}

void GtkShell::prepare_deck_context() {
  deck_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(
      deck_context_.get(), std::string(DECK_SCHEME).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        const std::weak_ptr<GtkShell> weak = shell->weak_from_this();
        auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
        shell->handlers().on_deck_request(
            webkit_uri_scheme_request_get_uri(request), shell->deck_window_of(request),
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
  if (network_filter_) open_deck_sandbox();
}

void GtkShell::load_deck_block_list() {
  // In the background: no deck window is made before the list is in place.
  load_network_block_list(
      std::filesystem::path(g_get_user_cache_dir()) / config_.application_id / "filters",
      [weak = weak_from_this()](ContentFilterPtr filter) {
        const auto self = weak.lock();
        if (!self) return;
        if (!filter) {
          // Without the second layer decks would rest on their policy alone; refuse to run so.
          std::fputs("error while building Oxmira: the network block list could not be compiled\n",
                     stderr);
          std::_Exit(101);
        }
        self->network_filter_ = std::move(filter);
        if (self->deck_context_) self->open_deck_sandbox();
      });
}

void GtkShell::open_deck_sandbox() {
  if (deck_sandbox_open_) return;
  deck_sandbox_open_ = true;
  deck_sandbox_ready_.set_value();
}

GObjectPtr<WebKitUserContentManager> GtkShell::deck_content(bool network_allowed) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!network_allowed)
    webkit_user_content_manager_add_filter(content.get(), network_filter_.get());
  add_sandbox_reports(content.get());
  watch_link_clicks(
      content.get(),
      G_CALLBACK(+[](WebKitUserContentManager* manager, JSCValue* message, gpointer self) {
        auto* record = static_cast<GtkShell*>(self)->find(manager);
        if (record) record->link_click = read_link_click(message);
      }),
      this);
  return content;
}

namespace {

// Each deck has a session of its own, which its views hold: what a deck stored, in memory
// only, goes with its last window, not with the program.
GObjectPtr<WebKitNetworkSession> new_deck_session() {
  auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  // Oxmira offers decks no downloads: each would write the deck's bytes into the user's folders.
  g_signal_connect(session.get(), "download-started",
                   G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  return session;
}

void hold_session(WebKitWebView* view, WebKitNetworkSession* session) {
  g_object_set_data_full(G_OBJECT(view), "oxmira-session", g_object_ref(session), g_object_unref);
}

}  // namespace

WebKitWebView* GtkShell::new_deck_view(WebKitUserContentManager* content,
                                       WebKitNetworkSession* session) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", deck_context_.get(), "network-session", session,
      "settings", deck_settings_.get(), "user-content-manager", content, nullptr));
  hold_session(view, session);
  return view;
}

void GtkShell::renew_deck_view(WindowRecord& record) {
  auto* old = GTK_WIDGET(record.view);
  // The same session: a page that starts again finds what the deck stored.
  auto* view =
      new_deck_view(record.content.get(), webkit_web_view_get_network_session(record.view));
  GdkRGBA background{};
  webkit_web_view_get_background_color(record.view, &background);
  webkit_web_view_set_background_color(view, &background);
  int width = 0, height = 0;
  gtk_widget_get_size_request(old, &width, &height);
  gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  auto* column = gtk_widget_get_parent(old);
  gtk_widget_insert_after(GTK_WIDGET(view), column, old);
  record.view = view;
  g_object_set_data(G_OBJECT(record.window), "oxmira-view", view);
  connect_view_policies(view, this);
  watch_view_full_screen(view);
  watch_deck_view(view);
  gtk_box_remove(GTK_BOX(column), old);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

std::expected<void, std::string> GtkShell::create_deck_window(DeckWindowSettings settings) {
  using Result = std::expected<void, std::string>;
  // The block list may still be on its way in the first moments after start.
  if (!main_.is_current()) deck_sandbox_wait_.wait();
  return main_.call(
      [&]() -> Result {
        if (!started_) return std::unexpected("the application is not running");
        if (!network_filter_ || !deck_context_)
          return std::unexpected("the deck sandbox is not ready");
        if (find(settings.label))
          return std::unexpected("a window labelled " + settings.label + " exists");
        auto content = deck_content(settings.allow_network);
        auto* view = new_deck_view(content.get(), new_deck_session().get());
        const GdkRGBA background{
            settings.background.red / 255.0f, settings.background.green / 255.0f,
            settings.background.blue / 255.0f, settings.background.alpha / 255.0f};
        webkit_web_view_set_background_color(view, &background);
        if (!deck_css_) {
          // Before the window: a style added for the display restyles every widget it has.
          deck_css_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
          gtk_css_provider_load_from_data(
              deck_css_.get(),
              (deck_background_css(settings.background) + deck_bar_css + full_screen_notice_css)
                  .c_str(),
              -1);
          gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(view)),
                                                     GTK_STYLE_PROVIDER(deck_css_.get()),
                                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        auto* window = new_window(WindowKind::deck, settings.title, settings.inner_size,
                                  settings.min_inner_size, view);
        const auto bar = make_deck_bar(view, bar_button_pause);
        register_window(std::make_unique<WindowRecord>(
            WindowRecord{.label = settings.label,
                         .kind = WindowKind::deck,
                         .window = window,
                         .view = view,
                         .on_navigate = std::move(settings.on_navigate),
                         .on_new_window = std::move(settings.on_new_window),
                         .content = content,
                         .network_allowed = settings.allow_network,
                         .owner = {},
                         .bounds = std::nullopt,
                         .link_click = std::nullopt,
                         .deck = {}}));
        watch_deck_activity(*find(settings.label),
                            DeckParts{.observer = std::move(settings.observer),
                                      .file_monitor = {},
                                      .bar = bar,
                                      .full_screen = {}},
                            settings.watched_file);
        connect_view_policies(view, this);
        watch_full_screen(*find(settings.label));
        webkit_web_view_load_uri(view, settings.url.c_str());
        gtk_window_present(window);
        return {};
      },
      Result(std::unexpected("the event loop has ended")));
}

WebKitWebView* GtkShell::create_presenter(WindowRecord& opener, NavigationRequest request) {
  int open_presenters = 0;
  for (const auto& [label, record] : windows_)
    if (record->kind == WindowKind::presenter && record->owner == opener.label) ++open_presenters;
  auto settings = opener.on_new_window(NewWindowRequest{std::move(request), open_presenters});
  if (!settings || find(settings->label)) return nullptr;
  auto content = deck_content(opener.network_allowed);
  // Related to the opener: same web process, so the deck can script its presenter view.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener.view,
                                            "settings", deck_settings_.get(),
                                            "user-content-manager", content.get(), nullptr));
  hold_session(view, webkit_web_view_get_network_session(opener.view));
  auto* window =
      new_window(WindowKind::presenter, settings->title, Size{800, 500}, Size{1, 1}, view);
  register_window(
      std::make_unique<WindowRecord>(WindowRecord{.label = settings->label,
                                                  .kind = WindowKind::presenter,
                                                  .window = window,
                                                  .view = view,
                                                  .on_navigate = std::move(settings->on_navigate),
                                                  .on_new_window = {},
                                                  .content = content,
                                                  .network_allowed = opener.network_allowed,
                                                  .owner = opener.label,
                                                  .bounds = work_area(opener.window),
                                                  .link_click = std::nullopt,
                                                  .deck = {}}));
  connect_view_policies(view, this);
  watch_full_screen(*find(settings->label));
  g_signal_connect(view, "ready-to-show", G_CALLBACK(show_presenter), this);
  // The page opened it, so the page may close it (a slide tool's speaker view key toggles it);
  // a deck window, which the user opened, stays.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer self) {
                     if (auto* record = static_cast<GtkShell*>(self)->find(view))
                       gtk_window_destroy(record->window);
                   }),
                   this);
  return view;
}

void GtkShell::set_window_network(const std::string& label, bool allowed) {
  // Runs before any navigation the caller asks for next.
  main_.call_void([self = shared_from_this(), label, allowed] {
    auto* deck = self->find(label);
    if (!deck || deck->kind != WindowKind::deck) return;
    for (auto& [other, record] : self->windows_) {
      if (record.get() != deck && record->owner != label) continue;
      if (record->network_allowed == allowed) continue;
      record->network_allowed = allowed;
      if (allowed)
        webkit_user_content_manager_remove_all_filters(record->content.get());
      else
        webkit_user_content_manager_add_filter(record->content.get(), self->network_filter_.get());
    }
  });
}

bool GtkShell::has_presenters(const std::string& deck_label) const {
  return std::any_of(windows_.begin(), windows_.end(), [&](const auto& entry) {
    return entry.second->kind == WindowKind::presenter && entry.second->owner == deck_label;
  });
}

void GtkShell::close_presenter_windows(const std::string& deck_label) {
  main_.call_void([&] {
    std::vector<GtkWindow*> presenters;
    for (const auto& [label, record] : windows_)
      if (record->kind == WindowKind::presenter && record->owner == deck_label)
        presenters.push_back(record->window);
    // Destroyed at once, not closed: a page cannot keep its window by refusing to unload.
    for (auto* window : presenters) gtk_window_destroy(window);
  });
}

void GtkShell::end_web_process(const std::string& label, std::function<void()> then) {
  main_.call_void([&] {
    auto* record = find(label);
    if (!record) return then();
    // WebKit needs the page's process to finish a full-screen change; ended in the middle of
    // one, the view stays full screen for good, with the screen saver held and Escape taken.
    out_of_full_screen(
        *record, [weak = weak_from_this(), label, then = std::move(then)](bool settled) {
          const auto shell = weak.lock();
          if (auto* record = shell ? shell->find(label) : nullptr) {
            webkit_web_view_terminate_web_process(record->view);
            record->deck.full_screen.page_asked = record->deck.full_screen.page_full_screen = false;
            if (!settled) shell->renew_deck_view(*record);  // a stuck page never left
          }
          then();
        });
  });
}

}  // namespace oxmira::gtk
