/*
 * GUI tests that drive the library window by running JavaScript in its "main" page through the GTK
 * test access layer, parsing each result as JSON and polling with wait_until until the page shows
 * the expected change. SetUpTestSuite shows the library once and waits for it to load, so every
 * test shares one window and one recents list. Tests depend on their order: the first expects an
 * empty list, and later ones compare against counts taken at the time (before - 1, size() >= 3)
 * because rows left by earlier tests remain.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "gui_harness.hpp"
#include "library/library_window.hpp"
#include "library/recents.hpp"
#include "page_process.hpp"
#include "platform/gtk/test_access.hpp"

namespace oxmira {
namespace {

using namespace std::chrono_literals;
using gui::app;
using gui::host;
namespace access = gtk::test_access;

// A failed evaluation is recorded as a non-fatal failure and yields a null JSON value, so the
// caller's comparisons fail instead of the parser throwing on an error string.
nlohmann::json in_library(const std::string& script) {
  const auto result = access::evaluate(host(), "main", script);
  EXPECT_TRUE(result) << result.error();
  return result ? nlohmann::json::parse(*result) : nlohmann::json();
}

// The rows the page shows: title, meta line, folder, missing flag, reveal hidden.
nlohmann::json rows() {
  return in_library(R"(return [...document.querySelectorAll("#list .row")].map((row) => ({
      title: row.querySelector(".row__title").textContent,
      meta: row.querySelector(".row__meta").textContent,
      missing: row.classList.contains("is-missing"),
      reveal: !row.querySelector('[data-act="reveal"]').hidden })))");
}

// The list redraws asynchronously, so the row count is polled for up to 10 s rather than read
// once.
bool rows_are(std::size_t count) {
  return gui::wait_until([&] { return rows().size() == count; }, 10s);
}

class LibraryWindow : public ::testing::Test {
 protected:
  // Runs once for the whole suite; each test starts from the page this loads.
  static void SetUpTestSuite() {
    show_library(app());
    ASSERT_TRUE(access::wait_for_load(host(), "main", "oxmira://", 20s));
  }
};

TEST_F(LibraryWindow, TextHelpersMatchTheirTablesInWebKit) {
  std::ifstream in(OXMIRA_LIBRARY_FUNCTIONS_JS);
  std::stringstream script;
  script << in.rdbuf();
  // Trailing newlines, semicolons and spaces are stripped so the file's contents fit inside
  // JSON.parse(( ... )); for example "run();\n" becomes "run()". The expression must evaluate to a
  // JSON string whose failures array is empty.
  std::string body = script.str();
  while (!body.empty() && (body.back() == '\n' || body.back() == ';' || body.back() == ' '))
    body.pop_back();
  const auto report = in_library("return JSON.parse((\n" + body + "\n));");
  EXPECT_EQ(report["failures"], nlohmann::json::array()) << report.dump(2);
}

TEST_F(LibraryWindow, StartsEmptyThenListsOpenedDecksNewestFirst) {
  EXPECT_TRUE(gui::wait_until(
      [] { return in_library("return !document.getElementById('empty').hidden") == true; }));
  EXPECT_EQ(in_library("return document.querySelector('.recents').hidden"), true);

  // The manifest supplies the title and a three-entry slides array, which the meta line shows as
  // "3 slides"; the title contains markup that must appear as literal text.
  const auto first = gui::write_file(
      "first.html",
      R"(<script id="oxmira-manifest">{"title":"<b>First</b>","kind":"deck","slides":[1,2,3]}</script>)");
  // Without a manifest the title comes from <title> and the meta line starts with "HTML".
  const auto second = gui::write_file("second.html", "<title>Second</title>");
  ASSERT_FALSE(gui::open_deck_window(first).empty());
  ASSERT_FALSE(gui::open_deck_window(second).empty());
  ASSERT_TRUE(rows_are(2));
  const auto shown = rows();
  // second was opened last, so it is row 0.
  EXPECT_EQ(shown[0]["title"], "Second");
  EXPECT_EQ(shown[1]["title"], "<b>First</b>");  // shown as typed, not as markup
  EXPECT_THAT(shown[0]["meta"].get<std::string>(),
              ::testing::MatchesRegex("HTML · [0-9]+ B · opened just now"));
  EXPECT_THAT(shown[1]["meta"].get<std::string>(),
              ::testing::MatchesRegex("3 slides · [0-9]+ B · opened just now"));
  EXPECT_EQ(in_library("return document.getElementById('empty').hidden"), true);

  // A title in a right-to-left script reads right to left, its parentheses where they belong.
  const auto hebrew = gui::write_file(
      "hebrew.html", "<title>\u05e1\u05e7\u05d9\u05e8\u05d4 (\u05d2\u05e8\u05e1\u05d4 3)</title>");
  ASSERT_FALSE(gui::open_deck_window(hebrew).empty());
  ASSERT_TRUE(rows_are(3));
  // The Hebrew deck was opened last and sits on top, so its title alone computes to rtl.
  EXPECT_EQ(in_library("return [...document.querySelectorAll('.row__title')].map((title) => "
                       "getComputedStyle(title).direction).join()"),
            "rtl,ltr,ltr");
}

TEST_F(LibraryWindow, MovedDecksAreDimmedAndCanStillBeRemoved) {
  const auto deck = gui::write_file("moving.html", "<title>Moving</title>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  // The window is closed before the rename, so the entry's recorded path no longer exists when the
  // list is rebuilt.
  access::close_window(host(), label);
  std::filesystem::rename(deck, deck.string() + ".moved");
  // Focus brings a fresh list.
  show_library(app());
  (void)in_library("window.dispatchEvent(new Event('focus')); return 1");
  ASSERT_TRUE(gui::wait_until([] {
    const auto shown = rows();
    return !shown.empty() && shown[0]["title"] == "Moving" && shown[0]["missing"] == true;
  }));
  // A missing file has its reveal button hidden.
  EXPECT_EQ(rows()[0]["reveal"], false);
  EXPECT_THAT(rows()[0]["meta"].get<std::string>(), ::testing::EndsWith("file moved or deleted"));

  // A click on a missing entry opens nothing; Remove forgets it.
  const auto windows = app().shell().window_labels().size();
  (void)in_library("document.querySelector('#list .row .row__main').click(); return 1");
  // A fixed wait is used because the check is that no window appears; there is no event to poll
  // for.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(app().shell().window_labels().size(), windows);
  const auto before = rows().size();
  (void)in_library("document.querySelector('#list .row [data-act=\"forget\"]').click(); return 1");
  EXPECT_TRUE(rows_are(before - 1));
}

TEST_F(LibraryWindow, TheKeyboardFocusKeepsItsPlaceWhenTheListIsRebuilt) {
  // Opening in the order third, second, first leaves first newest and on top.
  for (const auto* name : {"third", "second", "first"}) {
    const auto label = gui::open_deck_window(gui::write_file(
        fmt::format("focus-{}.html", name), fmt::format("<title>{}</title>", name)));
    ASSERT_FALSE(label.empty());
    access::close_window(host(), label);
  }
  ASSERT_TRUE(gui::wait_until([] {
    const auto shown = rows();
    return shown.size() >= 3 && shown[0]["title"] == "first" && shown[1]["title"] == "second";
  }));
  const auto before = rows().size();
  // Returns the focused element's row title and its data-act, or its class name when it has none,
  // joined by a space, for example "second row__main".
  const auto focused = [] {
    return in_library(R"(const active = document.activeElement;
      const row = active.closest(".row");
      return (row ? row.querySelector(".row__title").textContent : "") + " " +
             (active.dataset.act || active.className))");
  };
  // The keyboard user's Remove, pressed on the first row: the focus goes to the row that takes
  // its place, not back to the top of the page.
  (void)in_library(R"(const forget = document.querySelector('#list .row [data-act="forget"]');
    forget.focus(); forget.click(); return 1)");
  ASSERT_TRUE(rows_are(before - 1));
  // After first is removed, second moves up to row 0 and the focus lands on its main button.
  EXPECT_EQ(focused(), "second row__main");
  // A list brought fresh when the window comes back keeps the focus on the same button.
  (void)in_library(R"(document.querySelectorAll('#list .row [data-act="reveal"]')[1].focus();
    document.querySelector('#list .row').dataset.stale = 1;
    window.dispatchEvent(new Event('focus')); return 1)");
  // The data-stale marker survives until the list is rebuilt, so its absence shows that the
  // refresh has happened.
  ASSERT_TRUE(gui::wait_until(
      [] { return in_library("return !document.querySelector('#list [data-stale]')") == true; }));
  // reveal index 1 belonged to the third row, and the focus is still on that same button after the
  // rebuild.
  EXPECT_EQ(focused(), "third reveal");
}

TEST_F(LibraryWindow, ClickingARowOpensItsDeck) {
  const auto deck = gui::write_file("reopen.html", "<title>Reopen me</title>");
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  access::close_window(host(), label);
  // Waiting until the old window is gone means a deck window found below must have been opened by
  // the click.
  ASSERT_TRUE(gui::wait_until([&] { return !app().shell().window_exists(label); }));
  ASSERT_TRUE(gui::wait_until([] { return !rows().empty() && rows()[0]["title"] == "Reopen me"; }));
  (void)in_library("document.querySelector('#list .row .row__main').click(); return 1");
  EXPECT_TRUE(gui::wait_until([&] {
    // Deck windows have labels starting with "deck-" and are matched by the deck's title.
    for (const auto& each : app().shell().window_labels())
      if (each.starts_with("deck-") && access::title(host(), each) == "Reopen me") return true;
    return false;
  }));
}

TEST_F(LibraryWindow, DeckPagesHaveNoBridge) {
  const auto label = gui::open_deck_window(gui::write_file("curious.html", "<p>curious</p>"));
  ASSERT_FALSE(label.empty());
  const auto probe = access::evaluate(
      host(), label,
      "return [typeof window.__OXMIRA__, typeof (window.webkit && window.webkit.messageHandlers && "
      "window.webkit.messageHandlers.oxmira)]");
  // The deck page must see neither the page global nor the oxmira message handler.
  EXPECT_EQ(probe, R"(["undefined","undefined"])");
}

TEST_F(LibraryWindow, SurvivesAnyListAndNeverShowsABlankWindow) {
  RecentList many;
  // Every one of the 40,000 entries is marked as not existing; the page shows only the first 30,
  // starting with Deck 0.
  for (int i = 0; i < 40'000; ++i)
    many.push_back(RecentDeck{.path = "/many/" + std::to_string(i) + ".html",
                              .title = "Deck " + std::to_string(i),
                              .kind = "deck",
                              .slides = 1,
                              .bytes = 1,
                              .opened_at = 1,
                              .exists = false});
  const auto file = recents_file(app());
  ASSERT_TRUE(file);
  // The recents file is overwritten directly, and the focus event makes the page read it again.
  std::ofstream(*file, std::ios::binary) << *serialize_recents(many);
  (void)in_library("window.dispatchEvent(new Event('focus')); return 1");
  ASSERT_TRUE(rows_are(30));
  EXPECT_EQ(rows()[0]["title"], "Deck 0");

  // A render that fails shows the empty state and says why in the console.
  (void)in_library(
      "window.__errors = []; console.error = (...args) => window.__errors.push(args.join(' '));"
      "document.getElementById('row').content.replaceChildren(); window.dispatchEvent(new "
      "Event('focus'));"
      "return 1");
  // Emptying the row template makes the render fail; the page must then show the empty state, hide
  // the list and log exactly one console.error.
  EXPECT_TRUE(gui::wait_until(
      [] { return in_library("return !document.getElementById('empty').hidden") == true; }));
  EXPECT_EQ(in_library("return document.querySelector('.recents').hidden"), true);
  EXPECT_EQ(rows().size(), 0u);
  EXPECT_EQ(in_library("return window.__errors.length"), 1);
  // Removes the file written above so its 40,000 entries do not stay on disk.
  std::filesystem::remove(*file);
}

// The library is the program's own page: one whose process died comes back by itself.
TEST_F(LibraryWindow, ComesBackWhenItsPageProcessDies) {
  const int pid = gui::page_process_of("main");
  ASSERT_GT(pid, 0) << "the library's process was not found";
  // SIGKILL gives the page process no chance to clean up.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(gui::wait_until([] {
    // The evaluation result is JSON-encoded, hence the quotes inside the expected string.
    return access::evaluate(host(), "main", "return typeof window.ballast + document.title") ==
           "\"undefinedOxmira\"";
  })) << "the library stayed dead";
}

}  // namespace
}  // namespace oxmira
