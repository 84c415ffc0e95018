#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/menu.hpp"
#include "util/unique_fd.hpp"

namespace oxmira {

// The boundary between the core and the webview-window shell. The core calls `Shell`; the shell
// calls back through `ShellHandlers` and the handlers carried by window settings. Window,
// dialog and opener operations may be called from any thread: the shell carries them to its
// main thread (running them directly when already there).

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

enum class NavigationDecision { allow, deny };

// What started a navigation, as the web view reports it.
enum class NavigationType { link_clicked, form_submitted, back_forward, reload, other };

// The frame a navigation is for, where the shell can tell.
enum class FrameKind { unknown, main, sub };

// The shell asks twice where it can: when a navigation starts (the frame often unknown) and again
// when its document arrives (type `other`, the frame known). A denial at either stops it.
struct NavigationRequest {
  std::string url;
  NavigationType type = NavigationType::other;
  unsigned mouse_button = 0;  // 0: no mouse button started it
  bool user_gesture = false;  // the web view reports a click or key press behind it
  FrameKind frame = FrameKind::unknown;
  // The page itself saw a pointer press (not a key) activate a link to `url`: a trusted event,
  // seen from a script world of the shell's own that the page's scripts cannot reach.
  bool pointer_click = false;
};

using NavigationHandler = std::function<NavigationDecision(const NavigationRequest&)>;

struct PresenterWindowSettings;

struct NewWindowRequest {
  NavigationRequest navigation;
  int open_presenters = 0;  // presenter windows of the requesting deck open now
};

// Either settings for a presenter window that will serve the request, or a refusal.
using NewWindowHandler =
    std::function<std::optional<PresenterWindowSettings>(const NewWindowRequest&)>;

// The shell gives a presenter window the position and size its page asked for, kept inside the
// work area of the monitor that shows the deck.
struct PresenterWindowSettings {
  std::string label;
  std::string url = "about:blank";
  std::string title;
  NavigationHandler on_navigate;
};

// Why the process behind a page ended without the program asking.
enum class PageEnd { crashed, out_of_memory };

// What a deck window reports besides its navigations, on the main thread. The window keeps
// its observer until it is destroyed.
class DeckWindowObserver {
 public:
  virtual ~DeckWindowObserver() = default;
  // The deck file changed on disk: written, replaced, removed or created again.
  virtual void file_changed() = 0;
  // The page opened (true) or closed (false) a modal script dialog.
  virtual void script_dialog(bool open) = 0;
  // The window committed a new page.
  virtual void page_committed() = 0;
  // The sandbox blocked a request of the page to `host`. The text comes from the page.
  virtual void request_blocked(const std::string& host) = 0;
  // The user chose the button of the window's bar.
  virtual void bar_button_chosen() = 0;
  // The process behind the page ended without the program asking: the window holds the page's
  // last frame, dead, until a new page commits.
  virtual void page_ended(PageEnd why) = 0;
};

// The window's own bar above the page, out of the page's reach.
struct WindowBar {
  std::string text;
  std::string button;
};

struct DeckWindowSettings {
  std::string label;
  std::string url;
  std::string title;
  Size inner_size;
  Size min_inner_size;
  Rgba background;
  bool allow_network = false;  // false keeps the second sandbox layer on
  NavigationHandler on_navigate;
  NewWindowHandler on_new_window;
  std::filesystem::path watched_file;  // the deck file, watched for changes
  std::shared_ptr<DeckWindowObserver> observer;
};

// The words of the library page that differ between desktops; the shell adds the user's home
// folder, which the page shortens to "~".
struct LibraryPageWords {
  std::string reveal;                  // the button that shows a deck's file
  std::vector<std::string> open_keys;  // the keys of Open…
};

struct LibraryWindowSettings {
  std::string label;
  std::string page;  // an embedded asset, "index.html"
  std::string title;
  Size inner_size;
  Size min_inner_size;
  LibraryPageWords words;
};

enum class MessageKind { info, error };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogSettings {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
};

struct SaveDialogSettings {
  std::string title;
  std::string default_name;
  std::vector<FileFilter> filters;
  std::filesystem::path folder;  // where the dialog starts; empty: the dialog's own choice
};

// Dialog results are location URIs; nothing means cancelled. Completions run on a worker
// thread, never on the main thread.
using OpenDialogDone = std::function<void(std::optional<std::vector<std::string>>)>;
using SaveDialogDone = std::function<void(std::optional<std::string>)>;
// Nothing, or the error text; runs on a worker thread.
using PrintDone = std::function<void(std::expected<void, std::string>)>;

// A response body streamed from an open file: its first `length` bytes, or fewer when the file
// has shrunk meanwhile.
struct FileBody {
  UniqueFd fd;
  std::uint64_t length = 0;
};

struct SchemeResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<FileBody> body;  // nothing: empty
};

// Completes a scheme request; callable once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

// Replies keep their members in the order they were built.
using CommandReply = std::expected<nlohmann::ordered_json, std::string>;

namespace window_event {
struct FocusGained {};
struct Destroyed {};
struct FilesDropped {
  std::vector<std::filesystem::path> paths;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::FocusGained, window_event::Destroyed, window_event::FilesDropped>;

// What the shell calls into. The main thread runs all of them except `on_deck_request`'s
// responder and where noted.
class ShellHandlers {
 public:
  virtual ~ShellHandlers() = default;
  // Before the ready event; an error is fatal.
  virtual std::expected<void, std::string> on_setup() = 0;
  virtual void on_ready() = 0;
  virtual void on_open_documents(const std::vector<std::string>& uris) = 0;
  virtual void on_reopen(bool has_visible_windows) = 0;
  // A second launch: its arguments (program name first) and its working directory.
  virtual void on_second_instance(const std::vector<std::string>& args,
                                  const std::filesystem::path& cwd) = 0;
  virtual void on_window_event(const std::string& label, const WindowEvent& event) = 0;
  virtual void on_menu(const std::string& id) = 0;
  // `from_window`: the deck window whose page (or presenter) asks; empty when the shell cannot
  // tell.
  virtual void on_deck_request(const std::string& uri, const std::string& from_window,
                               SchemeResponder respond) = 0;
  virtual CommandReply on_command(const std::string& label, const std::string& name,
                                  const nlohmann::json& args) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows, addressed by label.
  virtual std::expected<void, std::string> create_deck_window(DeckWindowSettings settings) = 0;
  virtual std::expected<void, std::string> create_library_window(
      LibraryWindowSettings settings) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::expected<void, std::string> show_window(const std::string& label) = 0;
  virtual std::expected<void, std::string> unminimize_window(const std::string& label) = 0;
  virtual std::expected<void, std::string> focus_window(const std::string& label) = 0;
  virtual std::expected<bool, std::string> is_window_focused(const std::string& label) = 0;
  virtual std::expected<void, std::string> navigate_window(const std::string& label,
                                                           const std::string& url) = 0;
  // Turns the second sandbox layer of a deck window (and its presenter windows) off or on.
  virtual void set_window_network(const std::string& label, bool allowed) = 0;
  // The address of the window's page; nothing when there is no such window.
  virtual std::optional<std::string> window_url(const std::string& label) = 0;
  // Whether the process behind a window's page answers; false once it has been busy for a few
  // seconds (a script that never ends). True for a window that is not there.
  virtual bool page_responsive(const std::string& label) = 0;
  // Asks the window's page a trivial question once `wait` has passed; runs `silent` on the main
  // thread when no answer has come after `wait` more (a page stuck in a script, even one WebKit
  // has not noticed yet).
  virtual void when_page_silent(const std::string& label, std::chrono::milliseconds wait,
                                std::function<void()> silent) = 0;
  // Loads `url` afresh, even when the page already shows it (fragment and all).
  virtual std::expected<void, std::string> reload_window(const std::string& label,
                                                         const std::string& url) = 0;
  // Shows the deck window's bar, or hides it with nothing.
  virtual void set_window_bar(const std::string& label, std::optional<WindowBar> bar) = 0;
  virtual void set_window_title(const std::string& label, const std::string& title) = 0;
  // Prints the page of a deck window to a PDF file, in the page's own print styles, with no
  // dialog and under the window's current sandbox.
  virtual void print_to_pdf(const std::string& label, const std::filesystem::path& file,
                            PrintDone done) = 0;
  // Shows a deck window full screen on a monitor that holds none of its presenter windows, and
  // without them on another than its own; where it is with one monitor.
  virtual void present_window(const std::string& label) = 0;
  // Closes the presenter windows that a deck window opened.
  virtual void close_presenter_windows(const std::string& deck_label) = 0;
  // Ends the process behind a window's page, and with it every connection the page opened; the
  // next navigation starts a fresh one. `then` runs on the main thread once it has ended, which
  // for a page in full screen is a moment later: the page leaves full screen first.
  virtual void end_web_process(const std::string& label, std::function<void()> then) = 0;

  // Dialogs: none blocks its caller.
  virtual void show_message(MessageKind kind, std::string title, std::string text) = 0;
  virtual void show_open_dialog(OpenDialogSettings settings, OpenDialogDone done) = 0;
  virtual void show_save_dialog(SaveDialogSettings settings, SaveDialogDone done) = 0;

  // System opener.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> reveal_path(const std::filesystem::path& path) = 0;
  // Adds an opened deck to the desktop's shared list of recent files.
  virtual void note_recent_document(const std::filesystem::path& path) = 0;

  // Menu.
  virtual std::expected<void, std::string> install_menu(const MenuBar& bar) = 0;
  virtual std::expected<void, std::string> set_menu_checked(const std::string& id,
                                                            bool checked) = 0;

  // Application events, to every page that listens.
  virtual void emit_event(const std::string& name, const nlohmann::json& payload) = 0;

  // Per-user folders; nothing when they cannot be determined.
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  virtual std::optional<std::filesystem::path> app_log_dir() = 0;

  // Why web pages run without the engine's process sandbox on this machine; nothing while it
  // is on.
  virtual std::optional<std::string> web_sandbox_problem() = 0;

  // Keeps the program running, with or without windows, until the token is dropped (on any
  // thread): for work under way that is to end in a window or a message.
  virtual std::shared_ptr<void> keep_running() = 0;

  // Runs `task` on the main thread later; false when the loop no longer takes tasks.
  virtual bool post(std::function<void()> task) = 0;
  // The same, once `delay` has passed.
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace oxmira
