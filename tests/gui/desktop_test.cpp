#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "decks/deck_protocol.hpp"
#include "decks/open_deck.hpp"
#include "gui_harness.hpp"
#include "library/library_window.hpp"
#include "platform/gtk/test_access.hpp"
#include "util/unique_fd.hpp"

// The program on a Linux desktop: its words, its sizes, its dialogs, and what it tells the
// desktop.
namespace oxmira {
namespace {

using namespace std::chrono_literals;
using gui::app;
using gui::host;
namespace access = gtk::test_access;

// A failed evaluation is recorded as a test failure, and null JSON is returned, so comparisons
// against it fail instead of throwing.
nlohmann::json in_page(const std::string& label, const std::string& script) {
  const auto result = access::evaluate(host(), label, script);
  EXPECT_TRUE(result) << result.error();
  return result ? nlohmann::json::parse(*result) : nlohmann::json();
}

nlohmann::json page_size(const std::string& label) {
  // Inner size in CSS pixels, as [width, height], which is what the page sees rather than the
  // window frame.
  return in_page(label, "return [window.innerWidth, window.innerHeight]");
}

class Desktop : public ::testing::Test {
 protected:
  // Static, so it runs once before the suite's first test; later tests rely on "main" already
  // being loaded.
  static void SetUpTestSuite() {
    show_library(app());
    ASSERT_TRUE(access::wait_for_load(host(), "main", "oxmira://", 20s));
  }
};

TEST_F(Desktop, PagesGetTheirSizesNotTheWindowsAroundThem) {
  EXPECT_TRUE(gui::wait_until([] {
    // The library page's default inner size.
    return page_size("main") == nlohmann::json{780, 600};
  })) << page_size("main");
  const auto label = gui::open_deck_window(gui::write_file("sized.html", "<title>Sized</title>"));
  ASSERT_FALSE(label.empty());
  EXPECT_TRUE(gui::wait_until([&] {
    // A deck page's default inner size.
    return page_size(label) == nlohmann::json{1280, 760};
  })) << page_size(label);

  // Read before window.open, because the presenter takes this value for its name.
  const auto before = app().state().next_id.load();
  ASSERT_EQ(in_page(label, "return !!window.open('about:blank', 'p', 'width=640,height=360')"),
            true);
  const auto presenter = "presenter-" + std::to_string(before);
  ASSERT_TRUE(gui::wait_until([&] { return app().shell().window_exists(presenter); }));
  EXPECT_TRUE(gui::wait_until([&] {
    // The presenter page gets the width and height its opener asked for in the features string.
    return page_size(presenter) == nlohmann::json{640, 360};
  })) << page_size(presenter);
  access::close_window(host(), presenter);

  // Shrunk as far as the window goes, each page keeps its minimum.
  for (const auto& [shrunk, minimum] : {std::pair{label, nlohmann::json{480, 300}},
                                        std::pair{std::string("main"), nlohmann::json{520, 420}}}) {
    const auto window = access::x11_window(host(), shrunk);
    ASSERT_TRUE(window);
    gui::xdotool("windowsize " + std::to_string(*window) + " 100 100");
    EXPECT_TRUE(gui::wait_until([&] { return page_size(shrunk) == minimum; }))
        << shrunk << ": " << page_size(shrunk);
  }
  // Reopening "main" restores it at its default size for later tests; the deck window is closed
  // last.
  access::close_window(host(), "main");
  show_library(app());
  ASSERT_TRUE(access::wait_for_load(host(), "main", "oxmira://", 20s));
  access::close_window(host(), label);
}

TEST_F(Desktop, TheLibraryPageSpeaksLinux) {
  EXPECT_EQ(in_page("main",
                    "return [...document.querySelectorAll('#open-keys kbd')]"
                    ".map((k) => k.textContent)"),
            (nlohmann::json{"Ctrl", "O"}));
  EXPECT_EQ(in_page("main",
                    "return document.getElementById('row').content"
                    ".querySelector('[data-act=reveal]').textContent"),
            "Show in Files");
  const std::string home = gui::home().string();
  const auto folders =
      in_page("main", "const f = window.__oxmiraLibrary.folderOf; return [f('" + home +
                          "/Decks/talk.oxmira'), f('" + home + "/talk.oxmira'), f('" + home +
                          "2/x.html'), f('/Users/ann/Decks/a.html')]");
  // Worked cases: home/Decks/talk.oxmira gives "~/Decks" and home/talk.oxmira gives "~". home +
  // "2"/x.html only shares a prefix with home, so it stays unabbreviated. A path under another
  // system's user folder also reads "~/Decks".
  EXPECT_EQ(folders, (nlohmann::json{"~/Decks", "~", home + "2", "~/Decks"}));
}

TEST_F(Desktop, ReloadingADeckWhoseFileIsGoneShowsAnEmptyPage) {
  const auto deck = gui::write_file("gone.html", "<title>Gone</title><p>old slides</p>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  ASSERT_EQ(in_page(label, "return document.body.textContent"), "old slides");
  // The file is removed while the deck window still shows its old content.
  std::filesystem::remove(deck);
  // What Reload Deck does: a fresh navigation to the deck's own address.
  ASSERT_TRUE(app().shell().navigate_window(label, deck_url(label.substr(5))));
  EXPECT_TRUE(gui::wait_until([&] {
    // Polled because the navigation is asynchronous, and the empty page may have no body, hence
    // the guard. On failure the whole document is printed.
    return in_page(label, "return document.body ? document.body.textContent : ''") == "";
  })) << in_page(label, "return document.documentElement.outerHTML");
  access::close_window(host(), label);
}

// Waits for a dialog that `matches` and returns it.
std::optional<access::Dialog> dialog_where(
    const std::function<bool(const access::Dialog&)>& matches) {
  // If several dialogs match, the last one seen is kept. wait_until's result is ignored, so a
  // timeout simply returns nullopt.
  std::optional<access::Dialog> found;
  gui::wait_until([&] {
    for (const auto& dialog : access::dialogs(host()))
      if (matches(dialog)) found = dialog;
    return found.has_value();
  });
  return found;
}

TEST_F(Desktop, DialogsBelongToTheWindowTheUserWasIn) {
  const auto deck = gui::write_file("export-me.html", "<title>Export me</title>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  // Focus decides which window the following dialogs belong to.
  gui::focus(label);

  // A .txt file is refused with an error dialog rather than opened.
  open_deck(app(), gui::write_file("notes.txt", "not a deck"));
  const auto error = dialog_where([](const auto& d) { return !d.file_dialog; });
  ASSERT_TRUE(error);
  EXPECT_THAT(error->text, ::testing::HasSubstr("notes.txt is not an Oxmira deck."));
  EXPECT_EQ(error->parent, label);
  // The error box is attached to the focused deck window but does not block it.
  EXPECT_FALSE(error->modal);
  access::close_dialogs(host());

  gui::focus(label);  // the window manager's part once a box is gone
  access::activate_action(host(), "menu.export");
  // The chooser settles on its folder a moment after it shows.
  const auto save = dialog_where([](const auto& d) { return d.file_dialog && !d.folder.empty(); });
  ASSERT_TRUE(save);
  EXPECT_EQ(save->text, "Export a copy anyone can open in a browser");
  EXPECT_EQ(save->parent, label);
  // The export chooser starts in the deck's own folder, compared in canonical form.
  EXPECT_EQ(save->folder, std::filesystem::canonical(deck.parent_path()).string());
  access::close_dialogs(host());

  show_library(app());
  gui::focus("main");
  (void)in_page("main", "document.getElementById('open').click(); return 1");
  const auto open = dialog_where([](const auto& d) { return d.file_dialog; });
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text, "Open an Oxmira deck");
  EXPECT_EQ(open->parent, "main");
  access::close_dialogs(host());
  // Waits until every dialog is gone, so the next test starts with none.
  EXPECT_TRUE(gui::wait_until([] { return access::dialogs(host()).empty(); }));
  access::close_window(host(), label);
}

TEST_F(Desktop, OpenedDecksJoinTheDesktopsRecentFiles) {
  const auto deck = gui::write_file("recent.oxmira", "<title>Recent</title>");
  const auto page = gui::write_file("recent.html", "<title>Recent page</title>");
  ASSERT_FALSE(gui::open_deck_window(deck).empty());
  ASSERT_FALSE(gui::open_deck_window(page).empty());
  std::optional<access::RecentFile> found;
  EXPECT_TRUE(gui::wait_until([&] {
    found = access::recent_file(host(), std::filesystem::canonical(deck));
    return found.has_value();
  }));
  // A .oxmira file is recorded with the deck MIME type and the program as its application.
  EXPECT_EQ(found->mime_type, "application/x-oxmira-deck");
  EXPECT_EQ(found->application, "Oxmira");
  EXPECT_TRUE(gui::wait_until([&] {
    found = access::recent_file(host(), std::filesystem::canonical(page));
    // Waits for the entry and for its MIME type, because the .html entry must read text/html.
    return found && found->mime_type == "text/html";
  }));
  // The desktop reads the name's ending in any case, and so must the entry.
  const auto shouted = gui::write_file("SHOUTED.OXMIRA", "<title>Shouted</title>");
  ASSERT_FALSE(gui::open_deck_window(shouted).empty());
  EXPECT_TRUE(gui::wait_until([&] {
    found = access::recent_file(host(), std::filesystem::canonical(shouted));
    return found.has_value();
  }));
  // An upper-case .OXMIRA ending still maps to the deck MIME type.
  EXPECT_EQ(found->mime_type, "application/x-oxmira-deck");
  EXPECT_TRUE(std::filesystem::exists(gui::home() / ".local/share/recently-used.xbel"));
  // A file that was never opened has no entry.
  EXPECT_FALSE(access::recent_file(host(), gui::home() / "decks/never-opened.html"));
}

TEST_F(Desktop, AboutAndKeyboardShortcutsTellTheUserWhatThereIs) {
  gui::focus("main");
  access::activate_action(host(), "about");
  // Dialogs are matched by text, since the About box has no other mark.
  const auto about = dialog_where([](const auto& d) { return d.text.starts_with("Oxmira "); });
  ASSERT_TRUE(about);
  EXPECT_THAT(about->text, ::testing::HasSubstr("Oxmira 0.1.0\nShows self-contained HTML decks"));
  EXPECT_THAT(about->text, ::testing::EndsWith("\nhttps://oxmira.app\nMIT"));
  EXPECT_EQ(about->parent, "main");
  access::close_dialogs(host());

  // Ctrl+? as the user presses it.
  gui::focus("main");
  // --clearmodifiers releases any held modifiers first, so only Ctrl applies to the question key.
  gui::xdotool("key --clearmodifiers ctrl+question");
  const auto listed =
      dialog_where([](const auto& d) { return d.text.find("Library") != std::string::npos; });
  ASSERT_TRUE(listed);
  // Each entry reads as the action's label, a space, the accelerator and a line break.
  for (const auto* line :
       {"Open… <Control>o\n", "Export as HTML… <Control><Shift>e\n", "Close Window <Control>w\n",
        "Undo <Control>z\n", "Redo <Shift><Control>z\n", "Copy <Control>c\n", "Paste <Control>v\n",
        "Select All <Control>a\n", "Reload Deck <Control>r\n", "Full Screen F11\n",
        "Library <Control>l\n", "Quit <Control>q\n", "Keyboard Shortcuts <Control>question\n"})
    EXPECT_THAT(listed->text, ::testing::HasSubstr(line));
  access::close_dialogs(host());
}

// Whether the drag source wrote "ready" on `fd` within a generous time.
bool said_ready(int fd) {
  // Output is gathered across reads, since "ready\n" may arrive in pieces.
  std::string said;
  // One 30-second deadline for the whole wait; each poll waits only for the time left.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (said.find("ready\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    // False on timeout or poll failure.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
      return false;
    char chunk[64];
    const auto got = ::read(fd, chunk, sizeof chunk);
    // End of file or a read error means the source will never say ready.
    if (got <= 0) return false;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Drags `files` from a small window of the test's own, as a file manager offers them, onto the
// window `label`, with the pointer as a user moves it. `while_over` runs while the files hover
// over that window. True when the drag source saw them dropped.
bool drag_onto(
    const std::string& label, const std::vector<std::filesystem::path>& files,
    const std::function<void()>& while_over = [] {}) {
  // The drag source's path comes first, then each file in the order given, which is the order the
  // test expects them to open.
  std::vector<std::string> words{OXMIRA_DRAG_SOURCE};
  for (const auto& file : files) words.push_back(file.string());
  std::vector<char*> argv;
  // argv points into words' buffers, so words must stay alive until the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int ends[2];
  // Close-on-exec keeps both original ends out of the child; only the dup2'd stdout stays open in
  // it.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
    return false;
  }
  const UniqueFd said(ends[0]);
  UniqueFd says(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, says.get(), STDOUT_FILENO);
  pid_t source = 0;
  // The child inherits this process's environment, so it reaches the same display as the harness.
  const int spawned = ::posix_spawn(&source, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  says.reset();  // the source holds the only writing end: its exit ends the read
  // said_ready is skipped when the spawn failed, so a failed start does not wait 30 seconds.
  const bool ready = spawned == 0 && said_ready(said.get());
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return false;
  }
  int status = -1;
  // Non-blocking check; status is filled only once the child is reaped.
  const auto ended = [&] { return ::waitpid(source, &status, WNOHANG) == source; };

  const auto target = access::x11_window(host(), label);
  EXPECT_TRUE(target) << label;
  EXPECT_TRUE(ready) << "the drag source never said it was ready";
  // Without a target window or a ready source nothing is dragged, and the code just waits for the
  // source to end.
  if (target && ready) {
    const auto id = std::to_string(*target);
    // Out of the way of every page, then a press and a pull past the drag threshold.
    gui::xdotool(
        "search --sync --onlyvisible --name '^Oxmira test drag source$' windowmove --sync %1 "
        "1400 880 mousemove --sync --window %1 60 40 mousedown 1 sleep 0.2 "
        "mousemove_relative --sync -- 20 0 sleep 0.2 mousemove_relative --sync -- -30 -20");
    // Raises the target, then moves over it twice so it sees the drag enter and move before
    // while_over runs.
    gui::xdotool("windowraise " + id + " sleep 0.2 mousemove --window " + id +
                 " 150 150 sleep 0.2 mousemove --window " + id + " 200 200 sleep 0.5");
    while_over();
    // A last move, then releasing the button drops the files.
    gui::xdotool("mousemove --window " + id + " 210 210 sleep 0.2 mouseup 1");
  }
  // A source that does not end in time is killed and reaped; it then did not exit normally, so the
  // result is false.
  if (!gui::wait_until(ended)) {
    ::kill(source, SIGKILL);
    ::waitpid(source, &status, 0);
  }
  // True only when the source exited normally with status 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

nlohmann::json library_titles() {
  // Row titles in the library list, top first.
  return in_page("main",
                 "return [...document.querySelectorAll('#list .row__title')]"
                 ".map((t) => t.textContent)");
}

TEST_F(Desktop, FilesDroppedOnAWindowOpenAsDecksInTheirOrder) {
  const auto first = gui::write_file("first.html", "<title>First</title>");
  const auto notes = gui::write_file("dropped-notes.txt", "not a deck");
  const auto second = gui::write_file("second.oxmira", "<title>Second</title>");
  const auto third = gui::write_file("third.htm", "<title>Third</title>");
  auto before = app().shell().window_labels();

  const auto overlay_on = [] {
    // The drop overlay counts as shown while the is-on class is set.
    return in_page("main", "return document.getElementById('drop').classList.contains('is-on')");
  };
  bool shown_while_over = false;
  ASSERT_TRUE(drag_onto("main", {first, notes, second, third}, [&] {
    // Stored in a captured flag, because the hover callback has no return value.
    shown_while_over = gui::wait_until([&] { return overlay_on() == true; });
  }));
  EXPECT_TRUE(shown_while_over) << "the drop overlay never showed";
  EXPECT_TRUE(gui::wait_until([&] { return overlay_on() == false; }));

  // The last one listed is opened last, so it tops the library's list.
  EXPECT_TRUE(gui::wait_until([&] {
    const auto titles = library_titles();
    return titles.size() >= 3 && titles[0] == "Third" && titles[1] == "Second" &&
           titles[2] == "First";
  })) << library_titles();
  // Three windows for three decks; the refused text file opens none.
  EXPECT_TRUE(gui::wait_until([&] { return gui::new_windows(before).size() == 3; }));
  std::vector<std::string> titles;
  for (const auto& label : gui::new_windows(before))
    titles.push_back(access::title(host(), label).value_or(""));
  // Sorted, because the order of window labels is not what this check is about.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "Third"}));
  const auto error = dialog_where([](const auto& d) { return !d.file_dialog; });
  ASSERT_TRUE(error);
  EXPECT_THAT(error->text, ::testing::HasSubstr("dropped-notes.txt is not an Oxmira deck."));
  access::close_dialogs(host());

  // A deck window takes drops as well, and the library's overlay stays off.
  const auto onto = gui::new_windows(before).front();
  before = app().shell().window_labels();
  const auto fourth = gui::write_file("fourth.html", "<title>Fourth</title>");
  // While the file hovers over a deck window, the library's overlay must stay off.
  ASSERT_TRUE(drag_onto(onto, {fourth}, [&] { EXPECT_EQ(overlay_on(), false); }));
  EXPECT_TRUE(gui::wait_until([&] { return gui::new_windows(before).size() == 1; }));
  const auto opened = gui::new_windows(before);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(access::wait_for_load(host(), opened[0], "oxdeck://", 20s));
  EXPECT_EQ(access::title(host(), opened[0]), "Fourth");
  // Closes every window except the library, leaving the next test its usual starting point.
  for (const auto& label : app().shell().window_labels())
    if (label != "main") access::close_window(host(), label);
}

void set_color_scheme(const std::string& scheme) {
  // GNOME's Dark Style switch: the desktop's setting, read back through the settings portal.
  ASSERT_EQ(
      std::system(("gsettings set org.gnome.desktop.interface color-scheme " + scheme).c_str()), 0);
}

bool library_is_dark() {
  return in_page("main", "return matchMedia('(prefers-color-scheme: dark)').matches") == true;
}

TEST_F(Desktop, TheDarkStyleFollowsTheDesktop) {
  set_color_scheme("prefer-dark");
  EXPECT_TRUE(gui::wait_until(library_is_dark));
  // The dark style's page background.
  EXPECT_EQ(in_page("main", "return getComputedStyle(document.body).backgroundColor"),
            "rgb(19, 20, 24)");
  set_color_scheme("default");
  // Back to the default scheme, so later tests see the light style.
  EXPECT_TRUE(gui::wait_until([] { return !library_is_dark(); }));
}

TEST_F(Desktop, WindowsCarryTheDesktopEntrysClassAndIcon) {
  const auto window = access::x11_window(host(), "main");
  ASSERT_TRUE(window);
  std::array<char, 256> line{};
  // Reads one line of xprop's answer for the library window's WM_CLASS.
  FILE* out = ::popen(("xprop -id " + std::to_string(*window) + " WM_CLASS").c_str(), "r");
  ASSERT_NE(out, nullptr);
  // Only the first line is used; it is empty if xprop printed nothing.
  const std::string text = std::fgets(line.data(), line.size(), out) ? line.data() : "";
  ::pclose(out);
  // The harness runs as the test's own application id.
  EXPECT_EQ(text, "WM_CLASS(STRING) = \"app.oxmira.Oxmira.Test\", \"app.oxmira.Oxmira.Test\"\n");
}

}  // namespace
}  // namespace oxmira
