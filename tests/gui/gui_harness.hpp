#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app.hpp"
#include "platform/gtk/gtk_shell.hpp"

// Runs GoogleTest inside the real program: the GTK event loop on the main thread, the tests on
// a thread of their own, talking to the program through its core and the test-access header.
namespace oxmira::gui {

gtk::GtkShellHost& host();
App& app();
// The folder that stands in for the user's home (XDG folders live inside it).
const std::filesystem::path& home();

// Polls `condition` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The labels of the windows open now that were not open `before`.
std::vector<std::string> new_windows(const std::vector<std::string>& before);

// Opens a deck the way the program does and waits for its page; the new window's label.
std::string open_deck_window(const std::filesystem::path& path);

// The whole content of a file; empty when it cannot be read.
std::string read(const std::filesystem::path& path);

// Runs xdotool with these arguments; a failure fails the test.
void xdotool(const std::string& arguments);

// Gives a window the keyboard focus as a click on it would, and waits until it has it.
void focus(const std::string& label);

std::filesystem::path write_file(const std::string& name, const std::string& content);

// Presses and releases a mouse button at a point of the window's page, in CSS pixels.
void click_page(const std::string& label, int x, int y, int button = 1);
// Types keys ("Return", "ctrl+w", "1") into the focused window.
void press_keys(const std::string& keys);
// Answers the save dialog that is opening with `path`, typed over the name it proposes.
void save_as(const std::filesystem::path& path);

// The program's arguments, as a user's launch gives them: none, unless a test program defines
// its own. Called once the private home exists, before the program starts.
std::vector<std::string> start_arguments();

}  // namespace oxmira::gui
