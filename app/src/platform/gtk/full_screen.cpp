#include "decks/window_placement.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"

#include <algorithm>
#include <chrono>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

// Full screen for presenting: a deck window fills a monitor with nothing of the program over
// its slides, goes to a monitor without its presenter windows, and comes back as a window when
// that monitor goes away. Presenter windows stay windows.

namespace oxmira::gtk {
namespace {

std::vector<GdkMonitor*> monitors_of(GdkDisplay* display) {
  std::vector<GdkMonitor*> monitors;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // The display holds a reference of its own for as long as the monitor is in the list.
    const auto monitor =
        GObjectPtr<GdkMonitor>::adopt(static_cast<GdkMonitor*>(g_list_model_get_item(list, i)));
    monitors.push_back(monitor.get());
  }
  return monitors;
}

GdkMonitor* monitor_of(GtkWindow* window) {
  const auto monitors = monitors_of(gtk_widget_get_display(GTK_WIDGET(window)));
  const int index = monitor_index(window);
  return index >= 0 ? monitors[static_cast<std::size_t>(index)] : nullptr;
}

// The page process takes a page into full screen after the window has gone there; a window
// that left in between (F11 at once) would find its page still full screen. Our script world
// tells what the page has, out of the page's reach, and a page the window left is taken out.
constexpr const char* page_full_screen_channel = "oxmiraFullScreen";
constexpr const char* page_full_screen_script = R"JS((() => {
  const channel = window.webkit.messageHandlers.oxmiraFullScreen;
  addEventListener("fullscreenchange", (event) => {
    if (event.isTrusted) channel.postMessage(document.fullscreenElement !== null);
  }, true);
})();)JS";

void take_page_out(WindowRecord& record) {
  webkit_web_view_evaluate_javascript(
      record.view, "if (document.fullscreenElement) document.exitFullscreen().catch(() => {})", -1,
      sandbox_world, nullptr, nullptr, nullptr, nullptr);
}

// A page that fills the screen can draw anything there, the look of another program too: the
// program says over it, for a while, how to get the screen back.
constexpr auto notice_time = std::chrono::seconds(3);

void show_notice(GtkShell& shell, WindowRecord& record) {
  auto& state = record.deck.full_screen;
  if (!state.notice) return;
  gtk_widget_set_visible(state.notice, TRUE);
  shell.post_after(notice_time,
                   [weak = shell.weak_from_this(), label = record.label, shown = ++state.notices] {
                     const auto shell = weak.lock();
                     auto* record = shell ? shell->find(label) : nullptr;
                     if (record && record->deck.full_screen.notices == shown)
                       gtk_widget_set_visible(record->deck.full_screen.notice, FALSE);
                   });
}

void hide_notice(WindowRecord& record) {
  if (auto* notice = record.deck.full_screen.notice) gtk_widget_set_visible(notice, FALSE);
}

// The user leaves full screen (F11, Escape, a monitor unplugged): the page leaves with the
// window. WebKit asks the page itself when it sees the window go, but drops the request now and
// then while the page is still entering; a page still full screen a moment later is taken out.
// Asking at once as well would make two requests, and the second can swallow the page's next.
void leave_full_screen(GtkShell& shell, WindowRecord& record) {
  record.deck.full_screen.page_asked = false;
  gtk_window_unfullscreen(record.window);
  // A page that enters only later says so, and is taken out then (on_page_full_screen).
  if (!record.deck.full_screen.page_full_screen) return;
  shell.post_after(std::chrono::seconds(1), [weak = shell.weak_from_this(), label = record.label] {
    const auto shell = weak.lock();
    auto* record = shell ? shell->find(label) : nullptr;
    if (!record) return;
    const auto& state = record->deck.full_screen;
    if (state.page_full_screen && !state.page_asked && !gtk_window_is_fullscreen(record->window))
      take_page_out(*record);
  });
}

gboolean on_enter_full_screen(WebKitWebView* view, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(view);
  if (record && record->kind == WindowKind::deck) {
    record->deck.full_screen.page_asked = true;
    record->deck.full_screen.last_change = std::chrono::steady_clock::now();
    // F11 made the window full screen first. WebKit finishes the page's request when the window
    // changes, which it will not now; left to itself, it finds the window full screen and
    // finishes at once.
    if (gtk_window_is_fullscreen(record->window)) return FALSE;
    shell->full_screen(*record, false);
    show_notice(*shell, *record);
  }
  return TRUE;  // a presenter window stays a window: its page fills only the window
}

gboolean on_leave_full_screen(WebKitWebView* view, gpointer self) {
  auto* record = static_cast<GtkShell*>(self)->find(view);
  if (record && record->kind == WindowKind::deck) {
    record->deck.full_screen.page_asked = false;
    record->deck.full_screen.last_change = std::chrono::steady_clock::now();
  }
  // Out of full screen already (F11, a presenter window): left to itself, WebKit finishes the
  // page's leave at once; told we change the window, it would wait for a change that never
  // comes, and keep the screen saver off meanwhile.
  if (!record || !gtk_window_is_fullscreen(record->window)) return FALSE;
  gtk_window_unfullscreen(record->window);
  return TRUE;
}

void on_page_full_screen(WebKitUserContentManager* content, JSCValue* value, gpointer self) {
  auto* record = static_cast<GtkShell*>(self)->find(content);
  if (!record || record->kind != WindowKind::deck || !jsc_value_is_boolean(value)) return;
  auto& state = record->deck.full_screen;
  state.page_full_screen = jsc_value_to_boolean(value);
  state.last_change = std::chrono::steady_clock::now();
  if (state.page_full_screen && !state.page_asked) take_page_out(*record);
}

// Escape leaves the full screen that F11 made; the page's own full screen WebKit leaves.
gboolean on_key(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType, gpointer self) {
  auto* window = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys)));
  auto* record = static_cast<GtkShell*>(self)->find(
      WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(window), "oxmira-view")));
  if (keyval != GDK_KEY_Escape || !gtk_window_is_fullscreen(window) || !record) return FALSE;
  auto& shell = *static_cast<GtkShell*>(self);
  if (!record->deck.full_screen.page_asked) {
    leave_full_screen(shell, *record);
    return TRUE;
  }
  // WebKit asks the page to leave; a page stuck in a script never answers, and the screen is
  // the user's all the same.
  shell.post_after(std::chrono::seconds(1), [weak = shell.weak_from_this(), label = record->label,
                                             since = record->deck.full_screen.last_change] {
    const auto shell = weak.lock();
    auto* record = shell ? shell->find(label) : nullptr;
    // Only the same full screen, unchanged since: not one the page asked for again meanwhile.
    if (record && record->deck.full_screen.page_asked &&
        record->deck.full_screen.last_change == since && gtk_window_is_fullscreen(record->window))
      leave_full_screen(*shell, *record);
  });
  return FALSE;
}

// After a page's full-screen change WebKit's UI side waits for the page's next frame and then
// asks the view for it; a view gone meanwhile crashes the whole program (WebKitGTK 2.50), and a
// hidden one draws no frame. A deck window closed in that moment stays, out of the user's
// reach, until the change has settled, and no longer than a few seconds in any case.
constexpr auto settle_time = std::chrono::seconds(1);
constexpr auto longest_stay = std::chrono::seconds(3);

void close_when_settled(GtkShell& shell, const std::string& label) {
  auto* record = shell.find(label);
  if (!record) return;
  const auto& state = record->deck.full_screen;
  // The page may change again meanwhile, so the time is worked out afresh when it comes.
  const auto due = std::min(state.last_change + settle_time, *state.closing_since + longest_stay);
  const auto now = std::chrono::steady_clock::now();
  if (now >= due) {
    gtk_window_destroy(record->window);
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  shell.post_after(wait, [weak = shell.weak_from_this(), label] {
    if (const auto shell = weak.lock()) close_when_settled(*shell, label);
  });
}

// Runs `then` once WebKit has told of a change after `since` and a second has passed since its
// last; a page that tells nothing is waited for no longer than a deck window being closed, and
// `then` hears that it did not settle.
void when_settled(GtkShell& shell, const std::string& label,
                  std::chrono::steady_clock::time_point since, AfterFullScreen then) {
  auto* record = shell.find(label);
  if (!record) return then(true);
  const auto& state = record->deck.full_screen;
  const auto now = std::chrono::steady_clock::now();
  const auto settled = state.last_change >= since ? state.last_change + settle_time
                                                  : now + std::chrono::milliseconds(100);
  const auto due = std::min(settled, since + longest_stay);
  if (now >= due) return then(state.last_change >= since);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  shell.post_after(wait, [weak = shell.weak_from_this(), label, since, then = std::move(then)] {
    if (const auto shell = weak.lock()) when_settled(*shell, label, since, then);
  });
}

// Focus and the rest still go their way: the application must see the window lose its focus.
gboolean swallow_user_input(GtkEventControllerLegacy*, GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_END:
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_close_request(GtkWindow* window, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(window), "oxmira-view")));
  if (!record) return FALSE;
  auto& state = record->deck.full_screen;
  const auto now = std::chrono::steady_clock::now();
  if (now - state.last_change >= settle_time) return FALSE;
  if (!state.closing_since) {
    state.closing_since = now;
    // No more of the user's keys or clicks for the page: nothing to start a change with.
    auto* swallow = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(swallow, GTK_PHASE_CAPTURE);
    g_signal_connect(swallow, "event", G_CALLBACK(swallow_user_input), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), swallow);
    close_when_settled(*shell, record->label);
  }
  return TRUE;
}

void on_full_screen_changed(GtkWindow* window, GParamSpec*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto* record = shell->find(WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(window), "oxmira-view")));
  if (!record) return;
  auto& state = record->deck.full_screen;
  if (gtk_window_is_fullscreen(window)) {
    state.monitor = GObjectPtr<GdkMonitor>::ref(monitor_of(window));
    // WebKit keeps it off only for a page's own full screen, not for F11 or Present.
    auto* app = gtk_window_get_application(window);
    if (!state.awake && app)
      state.awake = std::make_unique<IdleInhibition>(
          g_application_get_dbus_connection(G_APPLICATION(app)), "Presenting a deck");
    return;
  }
  state.monitor = {};
  state.awake.reset();
  hide_notice(*record);
  if (!std::exchange(state.to_remaining_monitor, false)) return;
  const auto areas = work_areas(gtk_widget_get_display(GTK_WIDGET(window)));
  if (!areas.empty()) move_window(window, Point{areas.front().x + 40, areas.front().y + 40});
}

}  // namespace

void move_window(GtkWindow* window, Point to) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_X11_SURFACE(surface))
    XMoveWindow(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)),
                gdk_x11_surface_get_xid(surface), to.x, to.y);
#else
  (void)window;
  (void)to;
#endif
}

#ifdef GDK_WINDOWING_X11
namespace {

constexpr const char* move_on_map_key = "oxmira-move-on-map";

// Watches the display for the window's first map; going, it stops watching.
struct MoveOnMap {
  GObjectPtr<GdkDisplay> display;
  gulong handler = 0;
  ::Window xid = 0;
  Point to;
  ~MoveOnMap() { g_signal_handler_disconnect(display.get(), handler); }
};

gboolean move_when_mapped(GdkX11Display*, gpointer xevent, gpointer window) {
  const auto* event = static_cast<const XEvent*>(xevent);
  const auto* move =
      static_cast<const MoveOnMap*>(g_object_get_data(G_OBJECT(window), move_on_map_key));
  if (!move || event->type != MapNotify || event->xmap.window != move->xid) return FALSE;
  XMoveWindow(event->xmap.display, move->xid, move->to.x, move->to.y);
  g_object_set_data(G_OBJECT(window), move_on_map_key, nullptr);
  return FALSE;
}

}  // namespace
#endif

void present_at(GtkWindow* window, std::optional<Point> to) {
  if (!to) {
    gtk_window_present(window);
    return;
  }
#ifdef GDK_WINDOWING_X11
  // The window manager places a window as it maps it, and a move that reaches it before then
  // can be lost to that placement; the window's map says the manager is done with it.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_X11_SURFACE(surface) && !gtk_widget_get_mapped(GTK_WIDGET(window))) {
    auto* display = gdk_surface_get_display(surface);
    auto move = std::make_unique<MoveOnMap>();
    move->display = GObjectPtr<GdkDisplay>::ref(display);
    move->xid = gdk_x11_surface_get_xid(surface);
    move->to = *to;
    move->handler = g_signal_connect(display, "xevent", G_CALLBACK(move_when_mapped), window);
    g_object_set_data_full(G_OBJECT(window), move_on_map_key, move.release(), [](gpointer data) {
      const std::unique_ptr<MoveOnMap> adopted(static_cast<MoveOnMap*>(data));
    });
  }
#endif
  gtk_window_present(window);
  move_window(window, *to);
}

std::vector<Rect> work_areas(GdkDisplay* display) {
  std::vector<Rect> areas;
  for (auto* monitor : monitors_of(display)) {
    GdkRectangle area{};
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor))
      gdk_x11_monitor_get_workarea(monitor, &area);
    else
#endif
      gdk_monitor_get_geometry(monitor, &area);  // Wayland tells no work area
    areas.push_back(Rect{area.x, area.y, area.width, area.height});
  }
  return areas;
}

std::optional<Rect> screen_rect(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_X11_SURFACE(surface)) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0,
                          0, &x, &y, &child);
    return Rect{x, y, gdk_surface_get_width(surface), gdk_surface_get_height(surface)};
  }
#endif
  (void)window;
  return std::nullopt;
}

int monitor_index(GtkWindow* window) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(window));
  const auto monitors = monitors_of(display);
  // GDK's own answer goes by where the surface sits in its window manager's frame, so on X11
  // the window's centre on the screen decides.
  if (const auto rect = screen_rect(window)) {
    const Point centre{rect->x + rect->width / 2, rect->y + rect->height / 2};
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitors[i], &area);
      if (centre.x >= area.x && centre.x < area.x + area.width && centre.y >= area.y &&
          centre.y < area.y + area.height)
        return static_cast<int>(i);
    }
    return -1;
  }
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr;
  const auto found = std::find(monitors.begin(), monitors.end(), monitor);
  return found == monitors.end() ? -1 : static_cast<int>(found - monitors.begin());
}

const char* const full_screen_notice_css =
    " .oxmira-notice { background-color: rgba(20, 21, 26, 0.85); color: #eceef3;"
    " padding: 12px 20px; border-radius: 8px; margin-top: 32px; font-size: 1.1em; }";

GtkWidget* add_full_screen_notice(GtkWindow* window) {
  auto* content = g_object_ref(gtk_window_get_child(window));
  gtk_window_set_child(window, nullptr);
  auto* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), content);
  g_object_unref(content);
  auto* notice = gtk_label_new("Press Esc to leave full screen");
  gtk_widget_add_css_class(notice, "oxmira-notice");
  gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice, GTK_ALIGN_START);
  gtk_widget_set_can_target(notice, FALSE);  // clicks go on to the page
  gtk_widget_set_visible(notice, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice);
  gtk_window_set_child(window, overlay);
  return notice;
}

void GtkShell::watch_view_full_screen(WebKitWebView* view) {
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_full_screen), this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_full_screen), this);
}

void GtkShell::watch_full_screen(WindowRecord& record) {
  watch_view_full_screen(record.view);
  if (record.kind != WindowKind::deck) return;
  record.deck.full_screen.notice = add_full_screen_notice(record.window);
  add_world_script(record.content.get(), page_full_screen_script,
                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, page_full_screen_channel,
                   G_CALLBACK(on_page_full_screen), this);
  g_object_set_data(G_OBJECT(record.window), "oxmira-view", record.view);
  g_signal_connect(record.window, "close-request", G_CALLBACK(on_close_request), this);
  auto* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), this);
  gtk_widget_add_controller(GTK_WIDGET(record.window), keys);
  g_signal_connect(record.window, "notify::fullscreened", G_CALLBACK(on_full_screen_changed), this);
}

void GtkShell::full_screen(WindowRecord& deck, bool away) {
  const auto monitors = monitors_of(gtk_widget_get_display(GTK_WIDGET(deck.window)));
  std::vector<int> presenters;
  for (const auto& [label, record] : windows_)
    if (record->kind == WindowKind::presenter && record->owner == deck.label)
      presenters.push_back(monitor_index(record->window));
  const int chosen = presentation_monitor(static_cast<int>(monitors.size()),
                                          monitor_index(deck.window), presenters, away);
  if (chosen < 0 || chosen >= static_cast<int>(monitors.size())) {
    gtk_window_fullscreen(deck.window);
    return;
  }
  gtk_window_fullscreen_on_monitor(deck.window, monitors[static_cast<std::size_t>(chosen)]);
}

void GtkShell::toggle_full_screen(GtkWindow* window) {
  WindowRecord* record = nullptr;
  for (const auto& [label, candidate] : windows_)
    if (candidate->window == window) record = candidate.get();
  if (record && record->kind == WindowKind::presenter) return;
  if (!gtk_window_is_fullscreen(window))
    gtk_window_fullscreen(window);
  else if (record && record->kind == WindowKind::deck)
    leave_full_screen(*this, *record);
  else
    gtk_window_unfullscreen(window);
}

void GtkShell::present_window(const std::string& label) {
  main_.call_void([&] {
    if (auto* record = find(label); record && record->kind == WindowKind::deck)
      full_screen(*record, true);
  });
}

void GtkShell::out_of_full_screen(WindowRecord& record, AfterFullScreen then) {
  auto& state = record.deck.full_screen;
  if (record.kind != WindowKind::deck) return then(true);
  if (state.page_asked) {
    // WebKit tells the page's leave with `leave-fullscreen`, after the window has gone.
    const auto since = std::chrono::steady_clock::now();
    leave_full_screen(*this, record);
    return when_settled(*this, record.label, since, std::move(then));
  }
  // A change of a moment ago may still be under way.
  when_settled(*this, record.label, state.last_change, std::move(then));
}

bool GtkShell::forget_page_full_screen(WindowRecord& record) {
  auto& state = record.deck.full_screen;
  const bool page_had_it = state.page_asked || state.page_full_screen;
  state.page_asked = state.page_full_screen = false;
  if (!page_had_it) return false;
  state.last_change = std::chrono::steady_clock::now();
  gtk_window_unfullscreen(record.window);
  return true;
}

void GtkShell::watch_monitors() {
  GListModel* list = gdk_display_get_monitors(gdk_display_get_default());
  g_signal_connect(list, "items-changed",
                   G_CALLBACK(+[](GListModel*, guint, guint removed, guint, gpointer self) {
                     // GDK marks a removed monitor invalid after it has told the list.
                     if (removed > 0)
                       static_cast<GtkShell*>(self)->post(
                           [shell = static_cast<GtkShell*>(self)->shared_from_this()] {
                             shell->leave_lost_monitors();
                           });
                   }),
                   this);
}

void GtkShell::leave_lost_monitors() {
  for (auto& [label, record] : windows_) {
    auto& state = record->deck.full_screen;
    if (record->kind != WindowKind::deck || !state.monitor ||
        gdk_monitor_is_valid(state.monitor.get()))
      continue;
    state.to_remaining_monitor = true;
    leave_full_screen(*this, *record);
  }
}

}  // namespace oxmira::gtk
