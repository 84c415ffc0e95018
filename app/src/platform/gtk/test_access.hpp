#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"

// Test-only: what GUI tests may reach of the backend's web views. Callable from any thread.
namespace oxmira::gtk::test_access {

// Runs `script` in the window's page (as an async function body: `return` a value) and gives
// back the result as JSON text.
std::expected<std::string, std::string> evaluate(GtkShellHost& host, const std::string& label,
                                                 const std::string& script);
// True once the window's page is not loading and shows `url_prefix` (empty: any).
bool wait_for_load(GtkShellHost& host, const std::string& label, const std::string& url_prefix,
                   std::chrono::milliseconds timeout);
std::optional<std::string> title(GtkShellHost& host, const std::string& label);
std::optional<std::string> uri(GtkShellHost& host, const std::string& label);
std::optional<std::pair<int, int>> size(GtkShellHost& host, const std::string& label);
// Whether the window shows the menu bar now.
std::optional<bool> shows_menu_bar(GtkShellHost& host, const std::string& label);
bool is_loading(GtkShellHost& host, const std::string& label);
// The texts WebKit draws over the window's page in widgets of its own (a script dialog).
std::vector<std::string> page_widget_texts(GtkShellHost& host, const std::string& label);
// The text of a deck window's bar; nothing while the bar is hidden.
std::optional<std::string> bar_text(GtkShellHost& host, const std::string& label);
// Whether each of the bar's buttons has a name for assistive technology: its text or a label.
bool bar_buttons_have_names(GtkShellHost& host, const std::string& label);
// The middle of the bar's button, in the window's X11 coordinates.
std::optional<std::pair<int, int>> bar_button_point(GtkShellHost& host, const std::string& label);
// Whether the bar's button takes clicks now: shown, and its pause over.
bool bar_button_takes_clicks(GtkShellHost& host, const std::string& label);
// How long the buttons of bars made from now on wait before they take clicks.
void set_bar_button_pause(GtkShellHost& host, std::chrono::milliseconds pause);
// Activates an application action ("menu.reload") as the menu would.
void activate_action(GtkShellHost& host, const std::string& action);
std::optional<bool> action_state(GtkShellHost& host, const std::string& action);
// The X11 window id of a window, for tools that send real input.
std::optional<unsigned long> x11_window(GtkShellHost& host, const std::string& label);
// Where the window's page starts, in the coordinates of its X11 window.
std::optional<std::pair<int, int>> page_origin(GtkShellHost& host, const std::string& label);
// The monitors as GDK sees them.
std::vector<Rect> monitors(GtkShellHost& host);
// Where the window is on the screen (X11 root coordinates) and how large, without the frame.
std::optional<Rect> screen_rect(GtkShellHost& host, const std::string& label);
std::optional<bool> is_full_screen(GtkShellHost& host, const std::string& label);
// The notice over a deck window's page while it says how to leave full screen; empty when none.
std::string full_screen_notice(GtkShellHost& host, const std::string& label);
// Moves a window as a user would drag it (X11).
void move(GtkShellHost& host, const std::string& label, int x, int y);
// Every address that a deck or presenter page asked to navigate to or open a window for, in
// order, from the first call of this on.
std::vector<std::string> requested_urls(GtkShellHost& host);
// How often a page asked to print, from the first call of this on.
int print_requests(GtkShellHost& host);
// The type names of the visible windows that are none of the program's labelled windows.
std::vector<std::string> other_windows(GtkShellHost& host);
// The texts of the message boxes on screen.
std::vector<std::string> message_texts(GtkShellHost& host);
// The message boxes, file dialogs, about box and shortcuts window on screen, with the window
// each belongs to.
struct Dialog {
  bool file_dialog = false;
  std::string text;    // a message box's text, a file dialog's title, what the others list
  std::string parent;  // the label of its transient parent; empty for none
  std::string folder;  // where a file dialog is
  bool modal = false;
  int width = 0;               // as laid out
  bool left_to_right = false;  // a message box's text, as laid out
};
std::vector<Dialog> dialogs(GtkShellHost& host);
// Cancels every file dialog and closes every message box.
void close_dialogs(GtkShellHost& host);
// The entry for `path` in the desktop's recent files, as a fresh reader of the shared list sees
// it: its MIME type and the application that added it.
struct RecentFile {
  std::string mime_type;
  std::string application;
};
std::optional<RecentFile> recent_file(GtkShellHost& host, const std::filesystem::path& path);
void close_window(GtkShellHost& host, const std::string& label);
void quit(GtkShellHost& host);

}  // namespace oxmira::gtk::test_access
