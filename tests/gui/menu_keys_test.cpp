/*
 * Tests reload, the network switch, export and F7 in the running program, sending real key presses
 * through xdotool and reading state back through the GTK test-access calls. Each test writes deck
 * files with the harness and opens them in windows. It then focuses a window and presses a key or
 * activates an action. It polls with wait_until until the page text, the window's address or the
 * action state matches. The network test counts connections to a loopback server to tell whether a
 * deck reached the network.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "decks/deck_protocol.hpp"
#include "gui_harness.hpp"
#include "library/library_window.hpp"
#include "loopback_server.hpp"
#include "platform/gtk/test_access.hpp"

// The menu's actions in the real program, driven by real key events (xdotool through XTEST).
namespace oxmira {
namespace {

using namespace std::chrono_literals;
using gui::app;
using gui::host;
namespace access = gtk::test_access;
using gui::focus;
using gui::read;
using gui::xdotool;

// The evaluated value comes back with quotes around it, as the comparisons below show. A failed
// evaluation gives an empty string, which never matches.
std::string page_text(const std::string& label) {
  return access::evaluate(host(), label, "return document.body.textContent").value_or("");
}

TEST(MenuKeys, CtrlRReloadsTheDeckFromDiskEvenAfterThePageMoved) {
  const auto deck = gui::write_file("reload.html", "<body>first</body>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  // A deck's id is its window label with the first five characters dropped; deck_url(id) is the
  // deck's own address.
  const auto id = label.substr(5);
  (void)access::evaluate(host(), label, "history.pushState({}, '', 'elsewhere?x=1'); return 1");
  // pushState changes the address without loading anything, so the reload below has to go back to
  // the deck's own address rather than reload the moved one.
  EXPECT_EQ(access::uri(host(), label), deck_url(id) + "elsewhere?x=1");
  gui::write_file("reload.html", "<body>edited</body>");
  focus(label);
  // --clearmodifiers keeps modifiers that are already held from changing the chord xdotool sends.
  xdotool("key --clearmodifiers ctrl+r");
  EXPECT_TRUE(gui::wait_until([&] { return page_text(label) == "\"edited\""; }));
  // The path and query pushed earlier are gone after the reload.
  EXPECT_EQ(access::uri(host(), label), deck_url(id));
}

TEST(MenuKeys, TheNetworkToggleOpensAndClosesTheSandboxAndTheMarkFollowsFocus) {
  gui::LoopbackServer server;
  const std::string probe = fmt::format(
      "<body>probe<script>fetch('http://127.0.0.1:{}/probe', {{mode: 'no-cors'}}).catch(() => "
      "{{}});</script></body>",
      server.port());
  const auto open = gui::open_deck_window(gui::write_file("open.html", probe));
  const auto blocked = gui::open_deck_window(gui::write_file("blocked.html", "<body>b</body>"));
  ASSERT_FALSE(open.empty());
  ASSERT_FALSE(blocked.empty());

  focus(open);
  // A newly opened deck starts with the network blocked.
  EXPECT_EQ(access::action_state(host(), "menu.network"), false);
  access::activate_action(host(), "menu.network");  // as the menu item does
  // Only the probe's fetch contacts the server, so any connection means the deck reached the
  // network.
  EXPECT_TRUE(gui::wait_until([&] { return server.connections() > 0; }))
      << "allowing the network did not let the deck reach the server";
  EXPECT_EQ(access::action_state(host(), "menu.network"), true);

  // The mark follows the deck window with the focus; the library leaves it alone.
  focus(blocked);
  EXPECT_TRUE(
      gui::wait_until([] { return access::action_state(host(), "menu.network") == false; }));
  focus(open);
  EXPECT_TRUE(gui::wait_until([] { return access::action_state(host(), "menu.network") == true; }));
  show_library(app());
  ASSERT_TRUE(gui::wait_until([] { return app().shell().window_exists("main"); }));
  focus("main");
  std::this_thread::sleep_for(300ms);
  // With the library focused, the mark keeps the state of the deck focused last.
  EXPECT_EQ(access::action_state(host(), "menu.network"), true);
  access::activate_action(host(), "menu.network");  // nothing to toggle with the library focused
  access::activate_action(host(), "menu.reload");
  std::this_thread::sleep_for(300ms);
  // The toggle and the reload sent while the library was focused must leave this deck's stored
  // setting allowed.
  EXPECT_TRUE(app().state().decks.with([&](auto& d) { return d[open.substr(5)].allow_network; }));

  // Blocking it again: the reloaded deck reaches nothing.
  focus(open);
  access::activate_action(host(), "menu.network");
  // Blocking the network again loads the deck anew; the baseline count is taken only after that
  // load and a short pause, so late connections are not counted.
  ASSERT_TRUE(access::wait_for_load(host(), open, "oxdeck://", 20s));
  std::this_thread::sleep_for(500ms);
  const int before = server.connections();
  xdotool("key --clearmodifiers ctrl+r");
  ASSERT_TRUE(gui::wait_until([&] { return page_text(open).starts_with("\"probe"); }));
  // This gives the probe's fetch time to happen if the network were still open; equal counts
  // afterwards mean the reloaded deck stayed blocked.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(server.connections(), before);
  EXPECT_EQ(access::action_state(host(), "menu.network"), false);
}

TEST(MenuKeys, ExportWithTheLibraryFocusedSaysWhatToDo) {
  show_library(app());
  focus("main");
  xdotool("key --clearmodifiers ctrl+shift+e");
  EXPECT_TRUE(gui::wait_until([] {
    const auto texts = access::message_texts(host());
    return std::find(texts.begin(), texts.end(),
                     "Open a deck first, then choose Export as HTML.") != texts.end();
  }));
}

TEST(MenuKeys, CtrlShiftEExportsAByteIdenticalCopy) {
  // The two bytes at the end are non-ASCII, so a copy that re-encodes the text would fail the
  // comparison.
  const std::string content = "<title>Q</title><script id=\"oxmira-manifest\">{}</script>\xc3\xa9";
  const auto label = gui::open_deck_window(gui::write_file("Quarterly Review.oxmira", content));
  ASSERT_FALSE(label.empty());
  focus(label);
  xdotool("key --clearmodifiers ctrl+shift+e");
  // The save dialog proposes "Quarterly Review.html"; a full path goes over it.
  const auto target = gui::home() / "exported.html";
  gui::save_as(target);
  EXPECT_TRUE(gui::wait_until([&] { return read(target) == content; }))
      << "the export did not write a byte-identical copy";
}

TEST(MenuKeys, F7EndsNoWindowAndNotTheProgram) {
  // WebKit answers F7 by turning on GTK's caret setting, and GTK then aborts the program.
  const auto deck = gui::open_deck_window(gui::write_file("keys.html", "<p>deck</p>"));
  ASSERT_FALSE(deck.empty());
  // The presenter's label is predicted from the next id before window.open runs, and the window
  // that opens is expected to take that id.
  const auto presenter = "presenter-" + std::to_string(app().state().next_id.load());
  ASSERT_EQ(access::evaluate(host(), deck, "return !!window.open('about:blank', 'notes')"), "true");
  ASSERT_TRUE(gui::wait_until([&] { return app().shell().window_exists(presenter); }));
  show_library(app());
  for (const auto& label : {deck, presenter, std::string("main")}) {
    focus(label);
    gui::press_keys("F7");
    std::this_thread::sleep_for(1s);  // the abort comes with the next blink of a caret
    // If the page still evaluates 1 + 1 after the pause, F7 left both this window and the program
    // running.
    EXPECT_EQ(access::evaluate(host(), label, "return 1 + 1"), "2") << label;
  }
  access::close_window(host(), deck);
}

}  // namespace
}  // namespace oxmira
