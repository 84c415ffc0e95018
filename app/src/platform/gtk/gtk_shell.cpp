#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/gtk/launching_application.hpp"
#include "platform/gtk/renderer_choice.hpp"
#include "platform/gtk/script_json.hpp"

#include <cstdio>

namespace oxmira::gtk {
namespace {

constexpr auto application_flags =
    static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN);

std::unexpected<std::string> no_window(const std::string& label) {
  return std::unexpected("no window labelled " + label);
}

}  // namespace

gboolean deny_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

GtkShell::GtkShell(GtkShellConfig config) : config_(std::move(config)) {}

GtkShell::~GtkShell() {
  main_.stop_accepting();
}

std::unique_ptr<GtkShellHost> make_gtk_shell(GtkShellConfig config) {
  // Before GTK starts, and before any thread of ours could read the environment.
  if (const auto choice = choose_renderer(read_graphics_facts()); choice.renderer)
    g_setenv("GSK_RENDERER", choice.renderer->c_str(), FALSE);
  // The host is the shell itself; shared ownership lets worker threads keep it alive.
  struct Host final : GtkShellHost {
    std::shared_ptr<GtkShell> shell_;
    std::shared_ptr<Shell> shell() override { return shell_; }
    int run(ShellHandlers& handlers, int argc, char** argv) override {
      return shell_->run(handlers, argc, argv);
    }
  };
  auto host = std::make_unique<Host>();
  host->shell_ = std::make_shared<GtkShell>(std::move(config));
  return host;
}

int GtkShell::run(ShellHandlers& handlers, int argc, char** argv) {
  handlers_ = &handlers;
  // The window class desktops match windows to the desktop entry by.
  g_set_prgname(config_.application_id.c_str());
  web_sandbox_check_ = WebSandboxCheck::begin();
  app_ = GObjectPtr<GtkApplication>::adopt(
      new_launching_application(config_.application_id.c_str(), application_flags));
  auto* application = G_APPLICATION(app_.get());
  // GTK would look there for icons, menus and a shortcuts window, loading the icon theme while
  // it starts; ours are elsewhere (the library's page has its own path), and the theme comes
  // when a window first needs it.
  g_application_set_resource_base_path(application, nullptr);
  g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShell*>(self)->on_startup();
                   }),
                   this);
  g_signal_connect(application, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) {
                     return static_cast<GtkShell*>(self)->on_command_line(line);
                   }),
                   this);
  g_signal_connect(
      application, "open",
      G_CALLBACK(+[](GApplication*, GFile** files, int count, const char*, gpointer self) {
        std::vector<std::string> uris;
        for (int i = 0; i < count; ++i) uris.emplace_back(GCharPtr(g_file_get_uri(files[i])).get());
        static_cast<GtkShell*>(self)->handlers().on_open_documents(uris);
      }),
      this);
  g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     bool visible = false;
                     for (const auto& [label, record] : shell->windows_)
                       visible = visible || gtk_widget_get_visible(GTK_WIDGET(record->window));
                     shell->handlers().on_reopen(visible);
                   }),
                   this);

  GError* raw_error = nullptr;
  if (!g_application_register(application, nullptr, &raw_error)) {
    // Registration failed outright, on a bus that answered (another program may hold our
    // name): carry on as a first instance of our own.
    const ErrorPtr error(raw_error);
    g_application_set_flags(
        application, static_cast<GApplicationFlags>(application_flags | G_APPLICATION_NON_UNIQUE));
  } else if (g_application_get_dbus_connection(application) == nullptr) {
    // No session bus (GApplication then runs as a lone instance). The web processes would try
    // to reach the same dead address through their sandbox and fail to start, so forget it.
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  const int status = g_application_run(application, argc, argv);
  // What the deck windows still have to say (a log line waiting for its time) is said while the
  // program they report to is there: Quit ends the loop with the windows still open.
  for (auto& [label, record] : windows_) record->deck.observer.reset();
  main_.stop_accepting();
  open_deck_sandbox();  // a deck still waiting for it now gets "the event loop has ended"
  return status;
}

void GtkShell::on_startup() {
  started_ = true;
  // Before anything can start a web process; bubblewrap had GTK's start-up to answer in.
  web_sandbox_problem_ = web_sandbox_check_.finish();
  watch_monitors();
  gtk_window_set_default_icon_name(config_.application_id.c_str());
  follow_color_scheme();
  load_deck_block_list();
  // Keeps the application up until its first window exists (or the library fallback is over).
  g_application_hold(G_APPLICATION(app_.get()));
  held_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->on_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // The deck sandbox comes after the first window and its first frame; deck windows wait for
  // it (create_deck_window).
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->prepare_deck_context();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkShell::on_ready() {
  if (auto setup = handlers_->on_setup(); !setup) {
    std::fprintf(stderr, "error while running Oxmira: %s\n", setup.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  handlers_->on_ready();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 1500,
      +[](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->release_start_hold();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkShell::release_start_hold() {
  if (!held_) return;
  held_ = false;
  g_application_release(G_APPLICATION(app_.get()));
}

std::shared_ptr<void> GtkShell::keep_running() {
  const auto hold = [self = shared_from_this()] {
    ++self->work_under_way_;
    g_application_hold(G_APPLICATION(self->app_.get()));
  };
  // At once when it can be: a last window closing on this turn must not end the loop first.
  if (main_.is_current())
    hold();
  else
    main_.post(hold);
  // The release comes after whatever the work posted before it, its window or its message.
  return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) {
    self->main_.post([self] {
      g_application_release(G_APPLICATION(self->app_.get()));
      if (--self->work_under_way_ == 0 && self->quitting_)
        g_application_quit(G_APPLICATION(self->app_.get()));
    });
  });
}

void GtkShell::quit() {
  if (work_under_way_ == 0) return g_application_quit(G_APPLICATION(app_.get()));
  // Ending the loop now would cut an export short and leave its scratch file behind. The
  // windows go as the user would close them; the last release ends the program.
  quitting_ = true;
  GList* windows = g_list_copy(gtk_application_get_windows(app_.get()));
  for (GList* window = windows; window; window = window->next)
    gtk_window_close(GTK_WINDOW(window->data));
  g_list_free(windows);
  // A question nobody has answered is no work under way: its dialog goes as if cancelled, once
  // an answer already on its way has had a moment to come.
  post_after(std::chrono::seconds(1), [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    for (auto* dialog : std::vector(self->file_dialogs_.begin(), self->file_dialogs_.end())) {
      gtk_native_dialog_hide(dialog);
      g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
    }
  });
}

int GtkShell::on_command_line(GApplicationCommandLine* line) {
  if (!g_application_command_line_get_is_remote(line)) return 0;  // our own launch
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const char* cwd = g_application_command_line_get_cwd(line);
  handlers_->on_second_instance(args, cwd ? std::filesystem::path(cwd) : std::filesystem::path());
  return 0;
}

WindowRecord* GtkShell::find(const std::string& label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowRecord* GtkShell::find(WebKitWebView* view) {
  for (auto& [label, record] : windows_)
    if (record->view == view) return record.get();
  return nullptr;
}

WindowRecord* GtkShell::find(WebKitUserContentManager* content) {
  for (auto& [label, record] : windows_)
    if (record->content.get() == content) return record.get();
  return nullptr;
}

WebKitWebView* GtkShell::focused_view() {
  for (auto& [label, record] : windows_)
    if (gtk_window_is_active(record->window)) return record->view;
  return nullptr;
}

std::optional<Rect> GtkShell::work_area(GtkWindow* window) {
  const auto areas = work_areas(gtk_widget_get_display(GTK_WIDGET(window)));
  const int index = monitor_index(window);
  if (index < 0 || index >= static_cast<int>(areas.size())) return std::nullopt;
  return areas[static_cast<std::size_t>(index)];
}

GtkWindow* GtkShell::new_window(WindowKind kind, const std::string& title, Size inner, Size minimum,
                                WebKitWebView* view) {
  auto* window = GTK_WINDOW(gtk_application_window_new(app_.get()));
  gtk_window_set_title(window, title.c_str());
  // Styled before the menu bar is measured below, or its first frame would style it again.
  if (kind == WindowKind::deck) gtk_widget_add_css_class(GTK_WIDGET(window), "deck");
  // The menu bar is a widget of our own above the page, so the page alone gets the sizes.
  auto* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  auto* model = gtk_application_get_menubar(app_.get());
  if (kind != WindowKind::presenter && model) {
    gtk_box_append(GTK_BOX(column), gtk_popover_menu_bar_new_from_model(model));
    // Full screen is for presenting: nothing of the program over the slides.
    g_signal_connect(
        window, "notify::fullscreened", G_CALLBACK(+[](GtkWindow* window, GParamSpec*) {
          gtk_widget_set_visible(menu_bar_of(window), !gtk_window_is_fullscreen(window));
        }),
        nullptr);
  }
  // WebKit answers F7 by turning on GTK's caret setting, on which GTK 4.8 aborts the program.
  auto* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                  gpointer) -> gboolean { return keyval == GDK_KEY_F7; }),
                   nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_size_request(GTK_WIDGET(view), minimum.width, minimum.height);
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(view));
  gtk_window_set_child(window, column);
  set_content_size(window, view, inner);
  return window;
}

GtkWidget* menu_bar_of(GtkWindow* window) {
  auto* content = gtk_window_get_child(window);
  if (GTK_IS_OVERLAY(content)) content = gtk_overlay_get_child(GTK_OVERLAY(content));
  auto* first = gtk_widget_get_first_child(content);
  return first && GTK_IS_POPOVER_MENU_BAR(first) ? first : nullptr;
}

void set_content_size(GtkWindow* window, WebKitWebView* view, Size content) {
  int extra = 0;
  for (auto* child = gtk_widget_get_first_child(gtk_widget_get_parent(GTK_WIDGET(view))); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (child == GTK_WIDGET(view) || !gtk_widget_get_visible(child)) continue;
    int natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, content.width, nullptr, &natural, nullptr,
                       nullptr);
    extra += natural;
  }
  gtk_window_set_default_size(window, content.width, content.height + extra);
}

void GtkShell::register_window(std::unique_ptr<WindowRecord> record) {
  auto& stored = *record;
  windows_[record->label] = std::move(record);
  g_signal_connect(stored.window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<GtkShell*>(self)->forget_window(GTK_WINDOW(widget));
                   }),
                   this);
  watch_focus(stored);
  attach_drop_target(stored);
  release_start_hold();
}

void GtkShell::forget_window(GtkWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second->window != window) continue;
    const std::string label = it->first;
    windows_.erase(it);
    handlers_->on_window_event(label, window_event::Destroyed{});
    return;
  }
}

void GtkShell::watch_focus(WindowRecord& record) {
  g_signal_connect(record.window, "notify::is-active",
                   G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer self) {
                     if (!gtk_window_is_active(window)) return;
                     auto* shell = static_cast<GtkShell*>(self);
                     for (const auto& [label, record] : shell->windows_) {
                       if (record->window != window) continue;
                       const std::string copy = label;
                       shell->handlers().on_window_event(copy, window_event::FocusGained{});
                       return;
                     }
                   }),
                   this);
}

namespace {

// A drag that began in one of our own pages carries what the page's script put in it: file
// names it chose, not ones the user picked in a file manager.
bool dragged_from_a_page(GtkDropTarget* target) {
  auto* drop = gtk_drop_target_get_current_drop(target);
  return drop && gdk_drop_get_drag(drop);
}

}  // namespace

void GtkShell::attach_drop_target(WindowRecord& record) {
  // Capture phase on the window: files dropped anywhere reach us before the web view.
  auto* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_object_set_data_full(G_OBJECT(target), "oxmira-label", g_strdup(record.label.c_str()), g_free);
  g_signal_connect(
      target, "enter", G_CALLBACK(+[](GtkDropTarget* target, double, double, gpointer self) {
        auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(target), "oxmira-label"));
        auto* shell = static_cast<GtkShell*>(self);
        auto* record = shell->find(label);
        if (record && record->kind == WindowKind::library && !dragged_from_a_page(target))
          shell->send_to_library("drag-enter", nullptr);
        return GDK_ACTION_COPY;
      }),
      this);
  g_signal_connect(
      target, "leave", G_CALLBACK(+[](GtkDropTarget* target, gpointer self) {
        auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(target), "oxmira-label"));
        auto* shell = static_cast<GtkShell*>(self);
        if (auto* record = shell->find(label); record && record->kind == WindowKind::library)
          shell->send_to_library("drag-leave", nullptr);
      }),
      this);
  g_signal_connect(
      target, "drop",
      G_CALLBACK(+[](GtkDropTarget* target, const GValue* value, double, double,
                     gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        const std::string label =
            static_cast<const char*>(g_object_get_data(G_OBJECT(target), "oxmira-label"));
        if (auto* record = shell->find(label); record && record->kind == WindowKind::library)
          shell->send_to_library("drag-drop", nullptr);
        // Taken here, so that the page under it is not handed the files either.
        if (dragged_from_a_page(target)) return TRUE;
        window_event::FilesDropped dropped;
        GSList* files =
            gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
        for (GSList* item = files; item; item = item->next) {
          GCharPtr path(g_file_get_path(G_FILE(item->data)));
          if (path) dropped.paths.emplace_back(path.get());
        }
        g_slist_free(files);
        shell->handlers().on_window_event(label, dropped);
        return TRUE;
      }),
      this);
  gtk_widget_add_controller(GTK_WIDGET(record.window), GTK_EVENT_CONTROLLER(target));
}

bool GtkShell::window_exists(const std::string& label) {
  return main_.call([&] { return find(label) != nullptr; }, false);
}

std::vector<std::string> GtkShell::window_labels() {
  return main_.call(
      [&] {
        std::vector<std::string> labels;
        for (const auto& [label, record] : windows_) labels.push_back(label);
        return labels;
      },
      std::vector<std::string>{});
}

using VoidResult = std::expected<void, std::string>;

VoidResult GtkShell::show_window(const std::string& label) {
  return main_.call(
      [&]() -> VoidResult {
        auto* record = find(label);
        if (!record) return no_window(label);
        gtk_widget_set_visible(GTK_WIDGET(record->window), TRUE);
        return {};
      },
      VoidResult(std::unexpected("the event loop has ended")));
}

VoidResult GtkShell::unminimize_window(const std::string& label) {
  return main_.call(
      [&]() -> VoidResult {
        auto* record = find(label);
        if (!record) return no_window(label);
        gtk_window_unminimize(record->window);
        return {};
      },
      VoidResult(std::unexpected("the event loop has ended")));
}

VoidResult GtkShell::focus_window(const std::string& label) {
  return main_.call(
      [&]() -> VoidResult {
        auto* record = find(label);
        if (!record) return no_window(label);
        gtk_window_present(record->window);
        gtk_widget_grab_focus(GTK_WIDGET(record->view));
        return {};
      },
      VoidResult(std::unexpected("the event loop has ended")));
}

std::expected<bool, std::string> GtkShell::is_window_focused(const std::string& label) {
  using Result = std::expected<bool, std::string>;
  return main_.call(
      [&]() -> Result {
        auto* record = find(label);
        if (!record) return no_window(label);
        return static_cast<bool>(gtk_window_is_active(record->window));
      },
      Result(std::unexpected("the event loop has ended")));
}

VoidResult GtkShell::navigate_window(const std::string& label, const std::string& url) {
  return main_.call(
      [&]() -> VoidResult {
        auto* record = find(label);
        if (!record) return no_window(label);
        webkit_web_view_load_uri(record->view, url.c_str());
        return {};
      },
      VoidResult(std::unexpected("the event loop has ended")));
}

std::optional<std::string> GtkShell::window_url(const std::string& label) {
  return main_.call(
      [&]() -> std::optional<std::string> {
        auto* record = find(label);
        if (!record) return std::nullopt;
        const char* uri = webkit_web_view_get_uri(record->view);
        return std::string(uri ? uri : "");
      },
      std::optional<std::string>{});
}

void GtkShell::set_window_title(const std::string& label, const std::string& title) {
  main_.post([self = shared_from_this(), label, title] {
    if (auto* record = self->find(label)) gtk_window_set_title(record->window, title.c_str());
  });
}

bool GtkShell::page_responsive(const std::string& label) {
  return main_.call(
      [&] {
        auto* record = find(label);
        return !record || webkit_web_view_get_is_web_process_responsive(record->view);
      },
      true);
}

void GtkShell::when_page_silent(const std::string& label, std::chrono::milliseconds wait,
                                std::function<void()> silent) {
  // Asked only after `wait`: a reload can get stuck as late as its commit, in the old page's
  // unload handler.
  post_after(wait, [weak = weak_from_this(), label, wait, silent = std::move(silent)] {
    const auto shell = weak.lock();
    auto* record = shell ? shell->find(label) : nullptr;
    if (!record) return;
    auto answered = std::make_shared<bool>(false);
    ask_page(record->view, [answered] { *answered = true; });
    shell->post_after(wait, [weak, label, answered, silent] {
      const auto shell = weak.lock();
      if (shell && !*answered && shell->find(label)) silent();
    });
  });
}

VoidResult GtkShell::reload_window(const std::string& label, const std::string& url) {
  return main_.call(
      [&]() -> VoidResult {
        auto* record = find(label);
        if (!record) return no_window(label);
        // Loading the address the page already has would only scroll to its fragment. That is
        // the page shown: while another load is on its way the view's URI is already that
        // load's, and a reload would bring back the page shown instead.
        auto* shown = webkit_back_forward_list_get_current_item(
            webkit_web_view_get_back_forward_list(record->view));
        const char* current = shown ? webkit_back_forward_list_item_get_uri(shown)
                                    : webkit_web_view_get_uri(record->view);
        if (current && url == current)
          webkit_web_view_reload(record->view);
        else
          webkit_web_view_load_uri(record->view, url.c_str());
        return {};
      },
      VoidResult(std::unexpected("the event loop has ended")));
}

void GtkShell::emit_event(const std::string& name, const nlohmann::json& payload) {
  main_.post([self = shared_from_this(), name, payload] { self->send_to_library(name, payload); });
}

void GtkShell::send_to_library(const std::string& name, const nlohmann::json& payload) {
  const std::string script = "window.__OXMIRA_EMIT__ && window.__OXMIRA_EMIT__(" +
                             script_json(nlohmann::json(name)) + ", " + script_json(payload) + ")";
  for (const auto& [label, record] : windows_)
    if (record->kind == WindowKind::library)
      webkit_web_view_evaluate_javascript(record->view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
}

std::optional<std::filesystem::path> GtkShell::app_data_dir() {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return std::nullopt;
  return std::filesystem::path(base) / config_.application_id;
}

std::optional<std::filesystem::path> GtkShell::app_log_dir() {
  const char* base = g_get_user_state_dir();
  if (base == nullptr || *base == '\0') return std::nullopt;
  return std::filesystem::path(base) / config_.application_id;
}

}  // namespace oxmira::gtk
