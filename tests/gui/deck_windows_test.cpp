/*
 * Exercises deck windows in the running program through the GUI harness. Each test writes an HTML
 * file under the harness home and opens it with gui::open_deck_window, or with open_deck when it
 * must watch for the window itself. It then inspects the window through gtk::test_access: titles,
 * sizes, URIs, dialogs, and the results of scripts run in the page. Script results come back as
 * JSON text, which is why expected strings carry their own quotes. All tests share one app() and
 * its state, including the next_id counter behind deck ids and presenter names, so tests read that
 * counter just before the step that uses it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "decks/deck_protocol.hpp"
#include "decks/open_deck.hpp"
#include "gui_harness.hpp"
#include "library/library_window.hpp"
#include "page_process.hpp"
#include "platform/gtk/test_access.hpp"

namespace oxmira {
namespace {

using namespace std::chrono_literals;
using gui::app;
using gui::host;
namespace access = gtk::test_access;
using gui::read;

// The log of the test application id under the harness home; the first test looks in it for the
// ready event.
std::filesystem::path log_file() {
  return gui::home() / ".local/state/app.oxmira.Oxmira.Test/oxmira.log";
}

// Runs against a start with no deck: the ready line must already be logged, and the library window
// "main" must appear within 10 seconds, titled "Oxmira".
TEST(DeckWindows, ReadyIsLoggedAndTheLibraryFollowsAStartWithoutDecks) {
  EXPECT_THAT(read(log_file()), ::testing::HasSubstr(" event: ready\n"));
  EXPECT_TRUE(gui::wait_until([] { return app().shell().window_exists("main"); }, 10s));
  EXPECT_EQ(access::title(host(), "main"), "Oxmira");
}

TEST(DeckWindows, ADeckOpensInItsOwnWindowServedWithItsPolicy) {
  // The title has spaces around it, so the expected "A titled deck" shows the window title is
  // trimmed.
  const auto deck = gui::write_file("Titled.html", "<title>  A titled deck </title><p>hello</p>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  EXPECT_EQ(access::title(host(), label), "A titled deck");
  // The page runs under the policy it was served with.
  const auto policy = access::evaluate(host(), label, R"(
    return await new Promise((resolve) => {
      document.addEventListener("securitypolicyviolation", (e) => resolve(e.originalPolicy));
      fetch("http://127.0.0.1:9/").catch(() => {});
      setTimeout(() => resolve(null), 5000);
    });)");
  // The fetch to port 9 should raise a policy violation, and the promise resolves with the policy
  // that blocked it. If nothing fires within 5 seconds it resolves null, which cannot match. The
  // expected CSP_STRICT is JSON-encoded because evaluate returns JSON text.
  EXPECT_EQ(policy, nlohmann::json(CSP_STRICT).dump());
  EXPECT_EQ(access::evaluate(host(), label, "return document.contentType"), "\"text/html\"");
  const auto size = access::size(host(), label);
  ASSERT_TRUE(size);
  // Only the width is pinned here; the height is left to the window's layout.
  EXPECT_EQ(size->first, 1280);
  EXPECT_EQ(access::evaluate(host(), label, "return document.body.textContent"), "\"hello\"");
}

TEST(DeckWindows, ADeckChangedTruncatedOrDeletedWhileStreamedNeverHangsThePage) {
  // Large enough that the page is still streaming when the file changes under it.
  // A comment: the parser streams through it, with no layout to wait for.
  const std::string whole =
      "<title>Streamed</title><p>text</p><!--" + std::string(24u << 20, 'x') + "-->";
  const auto deck = gui::write_file("streamed.html", whole);
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"grown", [&] { std::ofstream(deck, std::ios::app) << std::string(8u << 20, 'y'); }},
      {"truncated", [&] { std::filesystem::resize_file(deck, 1000); }},
      {"deleted", [&] { std::filesystem::remove(deck); }},
  };
  for (const auto& c : cases) {
    // Restores the full content before each case, because the previous case changed or removed it;
    // the truncating write also recreates the file after "deleted".
    std::ofstream(deck, std::ios::binary | std::ios::trunc) << whole;
    // label.substr(5) drops the five-character "deck-" prefix, leaving the deck id that deck_url
    // takes.
    ASSERT_TRUE(app().shell().navigate_window(label, deck_url(label.substr(5)))) << c.name;
    c.change();
    // The load ends (the page may come out short) and the page still answers.
    EXPECT_TRUE(gui::wait_until(
        [&] {
          return access::evaluate(host(), label, "return document.readyState") == "\"complete\"";
        },
        60s))
        << c.name;
    const auto length = access::evaluate(
        host(), label, "return document.body ? document.body.textContent.length : 0");
    ASSERT_TRUE(length) << c.name;
    // Never more than the file held when the request began.
    EXPECT_LE(std::stoull(*length), whole.size() + (8u << 20)) << c.name;
  }
  // After all three cases the window is still there.
  EXPECT_TRUE(app().shell().window_exists(label));
}

TEST(DeckWindows, DeckWindowsClosedWhileTheirDeckStreamsLeaveTheNextOneWhole) {
  // 48 MiB, so at each delay below the window is likely still receiving the deck when it is
  // closed.
  const auto big = gui::write_file(
      "closed-early.html", "<title>Early</title><!--" + std::string(48u << 20, 'x') + "-->");
  // Closed before the page asks for the deck, while it waits for the whole deck, or while it
  // takes it in.
  for (const auto after : {0ms, 250ms, 500ms, 750ms}) {
    // Snapshot of labels taken before open_deck, so that new_windows can single out the window
    // this round created.
    const auto before = app().shell().window_labels();
    open_deck(app(), big);
    std::string label;
    ASSERT_TRUE(gui::wait_until([&] {
      for (const auto& each : gui::new_windows(before))
        if (each.starts_with("deck-")) label = each;
      return !label.empty();
    }));
    std::this_thread::sleep_for(after);
    access::close_window(host(), label);
    EXPECT_TRUE(gui::wait_until([&] { return !app().shell().window_exists(label); }));
  }
  // After every early close, a small deck must still load with its full text.
  const auto next = gui::write_file("next.html", "<title>Next</title><p>next</p>");
  const auto next_label = gui::open_deck_window(next);
  ASSERT_FALSE(next_label.empty());
  EXPECT_EQ(access::evaluate(host(), next_label, "return document.body.textContent"), "\"next\"");
}

TEST(DeckWindows, OnlineResourcesAreAnnouncedInAWholeSentenceThatReadsLeftToRight) {
  const auto screen = access::monitors(host());
  ASSERT_FALSE(screen.empty());
  // A title in a right-to-left script, titles that would turn the rest of the sentence round or
  // start a right-to-left paragraph in it, and one with no place to break.
  for (const std::string& title : std::vector<std::string>{
           "Online", "\u0634\u0631\u0627\u0626\u062d \u062e\u0627\u0631\u062c\u064a\u0629",
           "Evil\u202e", "Evil\u2067", "Report\u2029\u05e9\u05dc\u05d5\u05dd, 2024",
           "Report\n\u05e9\u05dc\u05d5\u05dd, 2024", std::string(400, 'W')}) {
    // The title is JSON-encoded into the manifest, so quotes, line breaks and control characters
    // reach it intact. The three external URLs are what the notice counts as "3 online
    // resource(s)".
    const auto deck = gui::write_file(
        "online.html",
        fmt::format(R"(<script id="oxmira-manifest">{{"title":{},"external":["https://a",)"
                    R"("https://b","https://c"]}}</script>)",
                    nlohmann::json(title).dump()));
    const auto label = gui::open_deck_window(deck);
    ASSERT_FALSE(label.empty());
    // The notice quotes the title verbatim, so a dialog that altered the title would fail this
    // exact match.
    const std::string notice =
        "\"" + title +
        "\" refers to 3 online resource(s). Oxmira blocks the network by default, so parts "
        "may be missing. Use View \u203A Allow Network for This Deck if you trust it.";
    std::optional<access::Dialog> shown;
    EXPECT_TRUE(gui::wait_until([&] {
      for (const auto& dialog : access::dialogs(host()))
        if (dialog.text == notice && dialog.width > 0) shown = dialog;
      return shown.has_value();
    })) << title;
    if (shown) {
      EXPECT_TRUE(shown->left_to_right) << title;
      // Even the 400-character title with no break point must leave the dialog no wider than the
      // first monitor.
      EXPECT_LE(shown->width, screen[0].width) << title;
    }
    // Dialogs and the window are closed each round, so the next round's search sees only its own
    // notice.
    access::close_dialogs(host());
    access::close_window(host(), label);
  }
}

TEST(DeckWindows, PresenterWindowsShareTheCounterAndStayBlank) {
  const auto deck = gui::write_file("presenting.html", "<title>Presenting</title><p>deck</p>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  // The presenter is named after the counter's value at the moment window.open runs, so it must be
  // read before that call.
  const auto before = app().state().next_id.load();
  ASSERT_EQ(
      access::evaluate(host(), label,
                       "const w = window.open('about:blank', 'notes', 'width=420,height=260');"
                       "w.document.body.textContent = 'notes'; return !!w;"),
      "true");
  const auto presenter = "presenter-" + std::to_string(before);
  ASSERT_TRUE(gui::wait_until([&] { return app().shell().window_exists(presenter); }));
  EXPECT_EQ(access::title(host(), presenter), "Presenter view");
  // Presenter windows have no menu bar, while the deck window keeps one.
  EXPECT_EQ(access::shows_menu_bar(host(), presenter), false);
  EXPECT_EQ(access::shows_menu_bar(host(), label), true);
  EXPECT_EQ(access::evaluate(host(), presenter, "return document.body.textContent"), "\"notes\"");
  // A presenter page cannot leave about: nor open windows of its own.
  (void)access::evaluate(host(), presenter,
                         "window.open('about:blank'); location.href = 'oxdeck://x/'; return 1");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(access::uri(host(), presenter), "about:blank");
  // The refused window.open used no id: the counter moved by exactly one, for the presenter
  // itself.
  EXPECT_EQ(app().state().next_id.load(), before + 1);

  const auto next = gui::open_deck_window(gui::write_file("after.html", "<p>after</p>"));
  // Deck ids and presenter numbers come from one counter.
  EXPECT_TRUE(next.starts_with(fmt::format("deck-d{:x}", before + 2))) << next;
}

TEST(DeckWindows, APresenterClosedByItsPageGoesAndFreesItsPlace) {
  // A slide tool's speaker view key opens the view, and closes it when it is open; more rounds
  // than the four presenters a deck may have open at once.
  const auto label = gui::open_deck_window(gui::write_file("toggling.html", "<p>deck</p>"));
  ASSERT_FALSE(label.empty());
  // Six rounds, more than the four presenters a deck may hold at once. A presenter that is closed
  // but still holds its place would make a later open fail.
  for (int round = 0; round < 6; ++round) {
    // Read before opening, because the opening consumes this value for the presenter's name.
    const auto presenter = "presenter-" + std::to_string(app().state().next_id.load());
    ASSERT_EQ(access::evaluate(host(), label,
                               "window.w = window.open('about:blank', 'notes', "
                               "'width=420,height=260'); return !!w;"),
              "true")
        << "round " << round;
    ASSERT_TRUE(gui::wait_until([&] { return app().shell().window_exists(presenter); }));
    // Closed by the deck, or by the presenter's own page.
    if (round % 2 == 0)
      (void)access::evaluate(host(), label, "w.close(); return 1");
    else
      (void)access::evaluate(host(), presenter, "window.close(); return 1");
    EXPECT_TRUE(gui::wait_until([&] { return !app().shell().window_exists(presenter); }))
        << "round " << round << ": the closed presenter stayed";
  }
  access::close_window(host(), label);
}

TEST(DeckWindows, ClosingADeckForgetsItAndItsUrlAnswers404) {
  const auto label = gui::open_deck_window(gui::write_file("closing.html", "<p>bye</p>"));
  ASSERT_FALSE(label.empty());
  // The deck id, without the "deck-" prefix.
  const auto id = label.substr(5);
  // serve_deck is called on the app directly, so the status is the deck handler's own answer
  // without a page in between.
  EXPECT_EQ(serve_deck(app(), deck_url(id)).status, 200);
  access::close_window(host(), label);
  ASSERT_TRUE(gui::wait_until([&] { return !app().shell().window_exists(label); }));
  // Reads the decks map through with; the closed deck's id must be gone from it.
  EXPECT_FALSE(app().state().decks.with([&](auto& decks) { return decks.contains(id); }));
  EXPECT_EQ(serve_deck(app(), deck_url(id)).status, 404);
}

TEST(DeckWindows, WhatAClosedDeckStoredGoesWithIt) {
  // Each opening is a deck of its own that no later page can reach: its 20 MB stay nowhere.
  const auto deck = gui::write_file("storing.html", R"(<title>Storing</title><script>
window.stored = (async () => {
  const db = await new Promise((done, failed) => {
    const open = indexedDB.open("d", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("s");
    open.onsuccess = () => done(open.result);
    open.onerror = () => failed(open.error);
  });
  for (let i = 0; i < 20; ++i)
    await new Promise((done, failed) => {
      const put = db.transaction("s", "readwrite");
      put.objectStore("s").put(String(i) + "y".repeat(1 << 20), i);
      put.oncomplete = done;
      put.onerror = () => failed(put.error);
    });
  return "stored";
})();</script>)");
  const auto round = [&] {
    const auto label = gui::open_deck_window(deck);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(access::evaluate(host(), label, "return await window.stored"), "\"stored\"");
    access::close_window(host(), label);
    ASSERT_TRUE(gui::wait_until([&] { return !app().shell().window_exists(label); }));
  };
  // The first round stays outside the baseline because it starts the network process; the
  // two-second sleeps let memory settle before each reading.
  round();  // the network process's own start
  std::this_thread::sleep_for(2s);
  const auto before = gui::network_processes_kb();
  for (int i = 0; i < 5; ++i) round();
  std::this_thread::sleep_for(2s);
  EXPECT_LT(gui::network_processes_kb() - before, 40'000) << "closed decks' data stays in memory";
}

TEST(DeckWindows, ClickedLinksGoToTheBrowserScriptedOnesGoNowhere) {
  // The page's own script tries to hand URLs out; only the real click may.
  const auto label = gui::open_deck_window(gui::write_file(
      "links.html",
      R"(<style>a{position:fixed;left:0;top:0;width:300px;height:200px;display:block}</style>
<a href="https://example.com/clicked">a link</a>
<script>setTimeout(() => { location.href = "https://example.com/scripted";
  window.open("mailto:script@example.com"); window.open("https://example.com/popup"); }, 200);</script>)"));
  ASSERT_FALSE(label.empty());
  std::this_thread::sleep_for(1s);
  const auto window = access::x11_window(host(), label);
  ASSERT_TRUE(window);
  const auto click = fmt::format("xdotool mousemove --window {} 150 150 click 1", *window);
  ASSERT_EQ(std::system(click.c_str()), 0);
  // The harness home's record of URLs handed to the system opener.
  const auto record = gui::home() / "opened-urls.txt";
  EXPECT_TRUE(gui::wait_until([&] { return read(record).find("/clicked") != std::string::npos; }))
      << "the clicked link never reached the system opener";
  // Extra time so that any late scripted URL would have been recorded before the negative checks.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(read(record).find("scripted"), std::string::npos);
  EXPECT_EQ(read(record).find("script@"), std::string::npos);
  EXPECT_EQ(read(record).find("popup"), std::string::npos);
  EXPECT_TRUE(access::uri(host(), label)->starts_with("oxdeck://"));
}

TEST(DeckWindows, ADeckStillBeingReadKeepsTheProgramUpWhenTheLastWindowCloses) {
  // The user drops a big deck and closes the last window while it is still being read.
  std::promise<void> go;
  // A task that blocks on the shared future is queued first, so the deck opening queued after it
  // cannot finish until go is set.
  app().deck_opener().post([gate = go.get_future().share()] { gate.wait(); });
  open_deck(app(), gui::write_file("late.html", "<title>Late</title>"));
  // Every window closes while the deck is held back, including the library.
  for (const auto& label : app().shell().window_labels()) access::close_window(host(), label);
  ASSERT_TRUE(gui::wait_until([] { return app().shell().window_labels().empty(); }));
  std::this_thread::sleep_for(1s);  // long enough for a program held by nothing to end
  go.set_value();
  EXPECT_TRUE(gui::wait_until([] {
    const auto labels = app().shell().window_labels();
    // The deck window must become the only window, showing the program stayed up while it held no
    // window.
    return labels.size() == 1 && labels[0].starts_with("deck-");
  })) << "the program ended before the deck's window came";
  // Brings the library back, so later tests find "main" again.
  show_library(app());
  EXPECT_TRUE(gui::wait_until([] { return app().shell().window_exists("main"); }));
}

}  // namespace
}  // namespace oxmira
