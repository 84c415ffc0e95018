/*
 * Runs the GoogleTest tests against the live program. It makes a private home with its own XDG
 * folders and a default browser and mail handler that only records URLs, builds the GTK shell and
 * the App, and runs the host's event loop on the main thread while a second thread runs the tests.
 * That thread waits for the app to be ready and, when no start arguments are given, for the main
 * window to have the focus. It then quits the host so that run returns and join can finish. The
 * helpers poll conditions, open decks and wait for their pages, write files under the home, and
 * drive X11 input through xdotool.
 */
#include "gui_harness.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_events.hpp"
#include "decks/app_state.hpp"
#include "decks/open_deck.hpp"
#include "platform/gtk/test_access.hpp"
#include "system/configuration.hpp"

namespace oxmira::gui {
namespace {

// Set once in main before the tests thread starts; host() and app() dereference them unchecked, so
// they must not be called earlier.
std::unique_ptr<gtk::GtkShellHost> the_host;
std::shared_ptr<App> the_app;
std::filesystem::path the_home;

void make_private_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "oxmira-gui-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the buffer in place, which is why the string's own mutable data
  // is passed.
  the_home = ::mkdtemp(pattern.data());
  for (const auto& [variable, folder] :
       {std::pair{"XDG_DATA_HOME", ".local/share"}, std::pair{"XDG_STATE_HOME", ".local/state"},
        std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
    std::filesystem::create_directories(the_home / folder);
    std::filesystem::create_directories(the_home / folder / "applications");
    ::setenv(variable, (the_home / folder).c_str(), 1);
  }
  ::setenv("HOME", the_home.c_str(), 1);
  // The system opener's default browser and mail program: a script that records each URL.
  const auto recorder = the_home / "record-url";
  // The script appends its first argument, the %u of the desktop entry below, to opened-urls.txt,
  // one URL per line.
  std::ofstream(recorder) << "#!/bin/sh\necho \"$1\" >> '"
                          << (the_home / "opened-urls.txt").string() << "'\n";
  // Replaces the file's permissions with read, write and execute for the owner, so the desktop
  // entry can run it.
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  std::ofstream(the_home / ".local/share/applications/recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
         "x-scheme-handler/tel;\n";
  // Sends http, https, mailto and tel to recorder.desktop, which sits in the XDG data folder's
  // applications directory.
  std::ofstream(the_home / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
         "x-scheme-handler/https=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n"
         "x-scheme-handler/tel=recorder.desktop\n";
}

}  // namespace

gtk::GtkShellHost& host() {
  return *the_host;
}
App& app() {
  return *the_app;
}
const std::filesystem::path& home() {
  return the_home;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 50 ms. The check after the loop counts a condition that turned true during the
  // last sleep, and a zero timeout still checks once.
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

std::vector<std::string> new_windows(const std::vector<std::string>& before) {
  std::vector<std::string> added;
  for (const auto& label : app().shell().window_labels())
    if (std::find(before.begin(), before.end(), label) == before.end()) added.push_back(label);
  return added;
}

std::string open_deck_window(const std::filesystem::path& path) {
  const auto before = app().shell().window_labels();
  open_deck(app(), path);
  std::error_code error;
  // On failure, file stays empty, matches no deck's path, and the label stays empty after the full
  // wait.
  const auto file = std::filesystem::canonical(path, error);
  std::string label;
  // Another deck's window may appear meanwhile, as one given at start does on a loaded machine.
  wait_until([&] {
    for (const auto& each : new_windows(before))
      if (const auto id = deck_id_of_label(each))
        app().state().decks.with([&](auto& decks) {
          if (const auto it = decks.find(*id); it != decks.end() && it->second.path == file)
            label = each;
        });
    return !label.empty();
  });
  // An empty label means no matching window; the load wait's result is not checked.
  if (!label.empty())
    gtk::test_access::wait_for_load(host(), label, "oxdeck://", std::chrono::seconds(20));
  return label;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void xdotool(const std::string& arguments) {
  // ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test.
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

void focus(const std::string& label) {
  const auto window = gtk::test_access::x11_window(host(), label);
  ASSERT_TRUE(window) << label;
  // X refuses the focus to a window that is not viewable yet, as a new one is until the window
  // manager has mapped its frame.
  const auto command = "xdotool windowfocus --sync " + std::to_string(*window) + " 2>/dev/null";
  // Retried until xdotool exits with 0; its error output is discarded while the window is not
  // viewable.
  ASSERT_TRUE(wait_until([&] { return std::system(command.c_str()) == 0; }))
      << label << " could never take the focus";
  ASSERT_TRUE(wait_until([&] {
    const auto focused = app().shell().is_window_focused(label);
    return focused && *focused;
  })) << label
      << " never gained the focus";
}

std::filesystem::path write_file(const std::string& name, const std::string& content) {
  const auto path = the_home / "decks" / name;
  // Creates home/decks on first use, and any subfolders the name includes.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

void click_page(const std::string& label, int x, int y, int button) {
  const auto window = gtk::test_access::x11_window(host(), label);
  const auto origin = gtk::test_access::page_origin(host(), label);
  ASSERT_TRUE(window && origin) << label;
  // page_origin is the page's offset inside the X window, so x=10 on a page at (0, 40) moves the
  // pointer to (10, 50).
  xdotool("mousemove --window " + std::to_string(*window) + " " +
          std::to_string(origin->first + x) + " " + std::to_string(origin->second + y) + " click " +
          std::to_string(button));
}

void press_keys(const std::string& keys) {
  // --clearmodifiers releases modifiers held at the time, so a stray held Ctrl does not change the
  // keys.
  xdotool("key --clearmodifiers " + keys);
}

void save_as(const std::filesystem::path& path) {
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the dialog takes its keys once shown
  // Selects the proposed name so the typed path replaces it.
  press_keys("ctrl+a");
  xdotool("type --delay 10 '" + path.string() + "'");
  xdotool("key Return");
}

// A test program's strong definition replaces this weak one at link time.
[[gnu::weak]] std::vector<std::string> start_arguments() {
  return {};
}

}  // namespace oxmira::gui

int main(int argc, char** argv) {
  using namespace oxmira;
  ::testing::InitGoogleTest(&argc, argv);
  // Made first, so the configuration, shell and app all see the private HOME and XDG variables.
  gui::make_private_home();
  const auto config = materialise_configuration();
  gui::the_host = gtk::make_gtk_shell(gtk::GtkShellConfig{
      config.bundle_identifier + ".Test", config.product_name, config.version, config.library_csp});
  gui::the_app = App::create(gui::the_host->shell());
  AppEvents events(gui::the_app, gui::start_arguments());
  int result = 1;
  std::thread tests([&] {
    // The tests run even if readiness never comes within 60 seconds.
    gui::wait_until([] { return gui::the_app->state().ready.load(); }, std::chrono::seconds(60));
    // A library that maps after the first test focused its deck would take the focus from it.
    if (gui::start_arguments().empty())
      gui::wait_until(
          [] {
            const auto active = gui::the_app->shell().is_window_focused("main");
            return active && *active;
          },
          std::chrono::seconds(60));
    result = RUN_ALL_TESTS();
    // Ends the host's event loop, so run below returns and join does not block.
    gtk::test_access::quit(*gui::the_host);
  });
  // The host gets an argv that holds only the program's name, kept in a mutable array since argv
  // entries are char*.
  char program[] = "oxmira";
  char* args[] = {program, nullptr};
  gui::the_host->run(events, 1, args);
  tests.join();
  // A failure's home stays for a look at its log and files.
  std::error_code ignored;
  if (result == 0)
    std::filesystem::remove_all(gui::the_home, ignored);
  else
    std::fprintf(stderr, "the private home is kept: %s\n", gui::the_home.c_str());
  return result;
}
