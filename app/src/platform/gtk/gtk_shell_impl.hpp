#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/idle_inhibition.hpp"
#include "platform/gtk/link_clicks.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/web_sandbox.hpp"

namespace oxmira::gtk {

enum class WindowKind { deck, presenter, library };

// Where a message box keeps the message it was given, as it was given.
inline constexpr const char* message_key = "oxmira-message";

// The script world of our own in deck pages, out of the reach of the deck's scripts.
inline constexpr const char* sandbox_world = "oxmira";

// Runs `script` at the start of each document in `frames`, in our script world, and hands what it
// posts on `channel` to `on_message`, a "script-message-received" handler called with `data`.
void add_world_script(WebKitUserContentManager* content, const char* script,
                      WebKitUserContentInjectedFrames frames, const char* channel,
                      GCallback on_message, gpointer data);

// Asks the page a trivial question in our script world; `answered` runs on any answer, an error
// too (the page went on to another), and never while the page is stuck.
void ask_page(WebKitWebView* view, std::function<void()> answered);

// A compiled content filter is a boxed type with its own reference count, not a GObject.
struct ContentFilterUnref {
  void operator()(WebKitUserContentFilter* filter) const {
    webkit_user_content_filter_unref(filter);
  }
};
using ContentFilterPtr = std::unique_ptr<WebKitUserContentFilter, ContentFilterUnref>;

// The bar above a deck's page (deck_bar.cpp), drawn by us so that no page can draw or fake it.
struct DeckBar {
  GtkWidget* bar = nullptr;
  GtkLabel* text = nullptr;
  GtkButton* button = nullptr;
};

// What runs once a page is out of full screen; false when the page never told of its leave.
using AfterFullScreen = std::function<void(bool settled)>;

// A deck window in full screen (full_screen.cpp).
struct FullScreen {
  bool page_asked = false;            // the page's element is full screen, not only the window
  bool page_full_screen = false;      // what the page last told of its own full screen
  GObjectPtr<GdkMonitor> monitor;     // where the window is full screen
  bool to_remaining_monitor = false;  // its monitor went away: back as a window on another
  std::chrono::steady_clock::time_point last_change;  // of the page's, told by WebKit or the page
  std::optional<std::chrono::steady_clock::time_point> closing_since;  // closed right after one
  std::unique_ptr<IdleInhibition> awake;  // the screen saver waits while the slides fill a screen
  GtkWidget* notice = nullptr;            // how to leave, over the page; owned by GTK
  unsigned notices = 0;                   // times shown: only the last showing's timer hides it
};

// What only deck windows have.
struct DeckParts {
  std::shared_ptr<DeckWindowObserver> observer;
  GObjectPtr<GFileMonitor> file_monitor;
  DeckBar bar;
  FullScreen full_screen;
};

// One of our windows. Lives in the shell's map from creation until GTK destroys the window.
struct WindowRecord {
  std::string label;
  WindowKind kind = WindowKind::deck;
  GtkWindow* window = nullptr;  // owned by GTK
  WebKitWebView* view = nullptr;
  NavigationHandler on_navigate;
  NewWindowHandler on_new_window;
  // The second sandbox layer lives here; presenter windows follow their deck's.
  GObjectPtr<WebKitUserContentManager> content;
  bool network_allowed = false;
  std::string owner;                    // a presenter's deck window
  std::optional<Rect> bounds;           // a presenter stays inside its deck's work area
  std::optional<LinkClick> link_click;  // the last one its page saw, until a navigation takes it
  DeckParts deck;
};

// The window's menu bar; null for windows without one.
GtkWidget* menu_bar_of(GtkWindow* window);

// Moves a window to a point of the screen, where the windowing system lets a program place its
// windows (X11); elsewhere it stays where it is.
void move_window(GtkWindow* window, Point to);
// Shows the window, at `to` where the windowing system lets a program place its windows.
void present_at(GtkWindow* window, std::optional<Point> to);
// The monitors' work areas in the display's order, and the index of the one showing `window`
// (-1 when none).
std::vector<Rect> work_areas(GdkDisplay* display);
int monitor_index(GtkWindow* window);
// Where a window is on the screen and how large, without its frame, where the windowing system
// tells (X11).
std::optional<Rect> screen_rect(GtkWindow* window);

// Sizes the window so that the web view, not the window with its bars, gets `content`.
void set_content_size(GtkWindow* window, WebKitWebView* view, Size content);

// Whether the view's page has ended (crashed, killed, ended by us) and no page came after it.
bool page_has_ended(WebKitWebView* view);

// The notice that tells how to leave a page's full screen, hidden, over the window's content.
GtkWidget* add_full_screen_notice(GtkWindow* window);
extern const char* const full_screen_notice_css;

// The bar's widgets, put above `view` in its window and hidden until there is something to
// say; and their style. Its button takes clicks only once the bar has stood still for `pause`.
DeckBar make_deck_bar(WebKitWebView* view, std::chrono::milliseconds pause);
extern const char* const deck_bar_css;

// Every request of a page for a device, a location or notifications is refused.
gboolean deny_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                 gpointer unused);

class GtkShell final : public Shell,
                       public GtkShellHost,
                       public std::enable_shared_from_this<GtkShell> {
 public:
  explicit GtkShell(GtkShellConfig config);
  ~GtkShell() override;

  // GtkShellHost
  std::shared_ptr<Shell> shell() override { return shared_from_this(); }
  int run(ShellHandlers& handlers, int argc, char** argv) override;

  // Shell
  std::expected<void, std::string> create_deck_window(DeckWindowSettings settings) override;
  std::expected<void, std::string> create_library_window(LibraryWindowSettings settings) override;
  bool window_exists(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  std::expected<void, std::string> show_window(const std::string& label) override;
  std::expected<void, std::string> unminimize_window(const std::string& label) override;
  std::expected<void, std::string> focus_window(const std::string& label) override;
  std::expected<bool, std::string> is_window_focused(const std::string& label) override;
  std::expected<void, std::string> navigate_window(const std::string& label,
                                                   const std::string& url) override;
  void set_window_network(const std::string& label, bool allowed) override;
  std::optional<std::string> window_url(const std::string& label) override;
  bool page_responsive(const std::string& label) override;
  void when_page_silent(const std::string& label, std::chrono::milliseconds wait,
                        std::function<void()> silent) override;
  std::expected<void, std::string> reload_window(const std::string& label,
                                                 const std::string& url) override;
  void set_window_bar(const std::string& label, std::optional<WindowBar> bar) override;
  void set_window_title(const std::string& label, const std::string& title) override;
  void print_to_pdf(const std::string& label, const std::filesystem::path& file,
                    PrintDone done) override;
  void present_window(const std::string& label) override;
  void close_presenter_windows(const std::string& deck_label) override;
  void end_web_process(const std::string& label, std::function<void()> then) override;
  void show_message(MessageKind kind, std::string title, std::string text) override;
  void show_open_dialog(OpenDialogSettings settings, OpenDialogDone done) override;
  void show_save_dialog(SaveDialogSettings settings, SaveDialogDone done) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override;
  void note_recent_document(const std::filesystem::path& path) override;
  std::expected<void, std::string> install_menu(const MenuBar& bar) override;
  std::expected<void, std::string> set_menu_checked(const std::string& id, bool checked) override;
  void emit_event(const std::string& name, const nlohmann::json& payload) override;
  std::optional<std::filesystem::path> app_data_dir() override;
  std::optional<std::filesystem::path> app_log_dir() override;
  std::optional<std::string> web_sandbox_problem() override { return web_sandbox_problem_; }
  std::shared_ptr<void> keep_running() override;
  // Quit from the menu: at once, or, while work the user asked for is under way (an export, an
  // open), with every window closed and once that work is done.
  void quit();
  bool post(std::function<void()> task) override { return main_.post(std::move(task)); }
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    return main_.post(std::move(task), delay);
  }

  // For the backend's own pieces (main thread only).
  MainThread& main_thread() { return main_; }
  ShellHandlers& handlers() { return *handlers_; }
  GtkApplication* application() { return app_.get(); }
  const std::string& version() const { return config_.version; }
  const std::string& application_id() const { return config_.application_id; }
  WindowRecord* find(const std::string& label);
  WindowRecord* find(WebKitWebView* view);
  WindowRecord* find(WebKitUserContentManager* content);
  WebKitWebView* focused_view();
  // View › Full Screen: the window where it is, or back; presenter windows stay as they are.
  void toggle_full_screen(GtkWindow* window);
  // A deck window full screen on a monitor without its presenter windows; `away` leaves its own.
  void full_screen(WindowRecord& deck, bool away);
  // The page's process died: a window full screen for its page leaves with it. True when the
  // page had full screen, which WebKit's view then keeps for good (renew_deck_view).
  bool forget_page_full_screen(WindowRecord& record);
  // Puts a fresh view of the same sandbox in place of the deck window's view, blank until the
  // next navigation.
  void renew_deck_view(WindowRecord& record);
  // Every accelerator the menu bar has, in menu order, for the Keyboard Shortcuts window.
  struct Shortcut {
    std::string menu, title, accel;
  };
  const std::vector<Shortcut>& shortcuts() const { return shortcuts_; }
  // The file dialogs waiting for the user's answer.
  std::set<GtkNativeDialog*>& file_dialogs() { return file_dialogs_; }
  // The window of ours the user was in last: the parent of dialogs. Null when there is none.
  GtkWindow* user_window();
  void send_to_library(const std::string& name, const nlohmann::json& payload);
  // Whether presenter windows of the deck window labelled so are open.
  bool has_presenters(const std::string& deck_label) const;
  // The deck window of a deck window or of one of its presenters; null for any other.
  WindowRecord* deck_of(WindowRecord* record);
  // Creates the presenter window a deck page asked for; null when refused.
  WebKitWebView* create_presenter(WindowRecord& opener, NavigationRequest request);
  // The work area of the monitor that shows `window`, where the windowing system tells.
  std::optional<Rect> work_area(GtkWindow* window);
  // How long the blocked bar's button waits before it takes a click (tests lengthen it).
  std::chrono::milliseconds bar_button_pause = std::chrono::seconds(1);

 private:
  void on_startup();
  void follow_color_scheme();
  void on_ready();
  int on_command_line(GApplicationCommandLine* command_line);
  void register_window(std::unique_ptr<WindowRecord> record);
  void forget_window(GtkWindow* window);
  // A window of `kind` holding `view`; presenter windows go without the menu bar.
  GtkWindow* new_window(WindowKind kind, const std::string& title, Size inner, Size minimum,
                        WebKitWebView* view);
  void prepare_deck_context();
  // The label of the deck window whose page (or presenter) made a deck-scheme request; empty
  // when no deck's.
  std::string deck_window_of(WebKitURISchemeRequest* request);
  void load_deck_block_list();
  void prepare_library_context();
  void attach_drop_target(WindowRecord& record);
  void watch_focus(WindowRecord& record);
  // Reports the deck window's file changes, script dialogs, commits and sandbox blocks to its
  // observer (deck_activity.cpp).
  void watch_deck_activity(WindowRecord& record, DeckParts parts,
                           const std::filesystem::path& file);
  void watch_deck_view(WebKitWebView* view);
  // A view in `session`, which the view holds for as long as it lives.
  WebKitWebView* new_deck_view(WebKitUserContentManager* content, WebKitNetworkSession* session);
  void add_sandbox_reports(WebKitUserContentManager* content);
  // A content manager for one deck or presenter page: the second sandbox layer unless the
  // network is allowed, the reports of what the sandbox blocked, and the link-click watcher.
  GObjectPtr<WebKitUserContentManager> deck_content(bool network_allowed);
  // Full screen for presenting (full_screen.cpp): the page's requests, Escape and F11, the
  // monitor it goes to, and the way back when that monitor goes away.
  void watch_full_screen(WindowRecord& record);
  void watch_view_full_screen(WebKitWebView* view);
  void watch_monitors();
  // Runs `then` at once, or for a page in full screen once it has left and that has settled;
  // false when it never told of its leave.
  void out_of_full_screen(WindowRecord& record, AfterFullScreen then);
  // Deck windows full screen on a monitor that went away come back as windows on another.
  void leave_lost_monitors();
  void release_start_hold();
  // Lets deck windows be made: the block list is in place, or the program is ending.
  void open_deck_sandbox();

  GtkShellConfig config_;
  MainThread main_;
  ShellHandlers* handlers_ = nullptr;
  GObjectPtr<GtkApplication> app_;
  std::map<std::string, std::unique_ptr<WindowRecord>> windows_;
  GObjectPtr<WebKitWebContext> deck_context_;
  GObjectPtr<WebKitSettings> deck_settings_;
  ContentFilterPtr network_filter_;
  std::promise<void> deck_sandbox_ready_;
  std::shared_future<void> deck_sandbox_wait_ = deck_sandbox_ready_.get_future().share();
  bool deck_sandbox_open_ = false;
  GObjectPtr<GtkCssProvider> deck_css_;
  GObjectPtr<WebKitWebContext> library_context_;
  GObjectPtr<WebKitNetworkSession> library_session_;
  GObjectPtr<WebKitSettings> library_settings_;
  std::vector<Shortcut> shortcuts_;
  WebSandboxCheck web_sandbox_check_;
  std::optional<std::string> web_sandbox_problem_;  // set at start-up, then read only
  bool held_ = false;
  bool started_ = false;
  std::set<GtkNativeDialog*> file_dialogs_;
  int work_under_way_ = 0;  // keep_running() tokens alive, on the main thread
  bool quitting_ = false;
};

}  // namespace oxmira::gtk
