/*
 * Tests how a deck window reacts to its page and its file. Pure parts come first: BlockedRequests
 * collects the hosts a deck tried to reach, blocked_bar_text and blocked_log_line word them,
 * LinePacer limits how often log lines are written, and LiveReload with FileStamp decides when a
 * saved file is reloaded. The fixture then opens a real deck through open_deck on a FakeShell and
 * drives its DeckWindowObserver by hand. Delayed and posted work runs only when a test calls
 * run_delayed or run_posted, so each test fixes the order of events.
 */
#include "decks/deck_activity.hpp"

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/network.hpp"
#include "app.hpp"
#include "decks/deck_file.hpp"
#include "decks/open_deck.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Hosts must be lower case, with no empty label and no space, slash, quote or raw non-ASCII byte;
// bracketed literals must be closed and must parse as addresses. A label of 63 characters is taken
// and one of 64 is not; in the 251-character name both labels are also longer than that.
TEST(BlockedRequests, TakesWellFormedHostsOnly) {
  const struct {
    std::string host;
    bool taken;
  } cases[] = {
      {"fonts.example", true},
      {"127.0.0.1", true},
      {"cdn-1.my_host.example", true},
      {"[::1]", true},
      {"[2001:db8::1]", true},
      {"xn--caf-dma.example", true},
      {"", false},
      {"Fonts.example", false},  // the report is lower case; anything else is not ours
      {"a..b", false},
      {".a", false},
      {"a.", false},
      {"a b", false},
      {"a/b", false},
      {"a\"b", false},
      {"caf\xc3\xa9.example", false},
      {"[::1", false},
      {"[not-ip]", false},
      {std::string(64, 'a') + ".example", false},
      {std::string(63, 'a') + ".example", true},
      {std::string(250, 'a').insert(100, "."), false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh collector, so requests() counts only this one add: 1 if taken, 0 if
    // refused.
    BlockedRequests blocked;
    EXPECT_EQ(blocked.add(c.host), c.taken) << c.host;
    EXPECT_EQ(blocked.requests(), c.taken ? 1u : 0u) << c.host;
  }
}

TEST(BlockedRequests, BarAndLogListHostsSortedOnceWithinTheirCaps) {
  BlockedRequests blocked;
  for (const auto* host : {"fonts.gstatic.example", "cdn.example", "fonts.gstatic.example"})
    blocked.add(host);
  // The bar counts distinct hosts (2), while the log line counts requests (3, the repeat
  // included); both list the hosts sorted.
  EXPECT_EQ(blocked_bar_text(blocked),
            "This deck tried to reach 2 site(s): cdn.example, fonts.gstatic.example");
  // The title is quoted with its own quotes left as they are.
  EXPECT_EQ(blocked_log_line(blocked, "Q3 \"draft\""),
            "blocked 3 request(s) in \"Q3 \"draft\"\": cdn.example, fonts.gstatic.example");

  blocked.add("b.example");
  blocked.add("a.example");
  // At most three hosts are named in the bar, with an ellipsis for the rest.
  EXPECT_EQ(blocked_bar_text(blocked),
            "This deck tried to reach 4 site(s): a.example, b.example, cdn.example, \u2026");

  BlockedRequests many;
  for (int i = 0; i < 150; ++i) many.add("h" + std::to_string(1000 + i) + ".example");
  many.add("h1000.example");
  // 150 distinct hosts plus one repeat make 151 requests, but the stored hosts stop at max_hosts
  // and more_hosts records that some were left out.
  EXPECT_EQ(many.requests(), 151u);
  EXPECT_EQ(many.hosts().size(), BlockedRequests::max_hosts);
  EXPECT_TRUE(many.more_hosts());
  EXPECT_EQ(blocked_bar_text(many),
            "This deck tried to reach 100+ site(s): h1000.example, h1001.example, h1002.example, "
            "\u2026");
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "h" + std::to_string(1000 + i) + ".example, ";
  // The log names the first twenty hosts, each followed by a comma, then the ellipsis.
  EXPECT_EQ(blocked_log_line(many, "T"), "blocked 151 request(s) in \"T\": " + twenty + "\u2026");
}

TEST(LinePacer, WritesAtOnceThenAtMostOnceASecond) {
  const LinePacer::Clock::time_point t0{};
  LinePacer pacer;
  EXPECT_TRUE(pacer.changed(t0).write);
  // The change at 300ms is told to wait 700ms, up to one second after the write at 0.
  const auto second = pacer.changed(t0 + 300ms);
  EXPECT_FALSE(second.write);
  EXPECT_EQ(second.wait, LinePacer::Clock::duration(700ms));
  const auto third = pacer.changed(t0 + 600ms);  // the wait already runs
  EXPECT_FALSE(third.write);
  EXPECT_FALSE(third.wait);
  EXPECT_TRUE(pacer.unwritten());
  // The wait ending at 1000ms writes what was held back; the change at 2500ms is over a second
  // after that, so it writes at once.
  EXPECT_TRUE(pacer.wait_over(t0 + 1000ms));
  EXPECT_FALSE(pacer.unwritten());
  EXPECT_TRUE(pacer.changed(t0 + 2500ms).write);

  // A wait whose changes were already written has nothing to add.
  EXPECT_TRUE(pacer.changed(t0 + 3000ms).wait);
  pacer.next_page();
  EXPECT_FALSE(pacer.wait_over(t0 + 4000ms));
}

TEST(LinePacer, ALineThatKeepsChangingSlowsToOneAMinute) {
  // A change every tenth of a second for an hour, each page ending after two seconds: ten lines
  // at first, then one a minute, the ends of pages included.
  const LinePacer::Clock::time_point t0{};
  const auto never = LinePacer::Clock::time_point::max();
  LinePacer pacer;
  auto due = never;
  std::vector<LinePacer::Clock::duration> written;
  // Every 100ms there is a change, and every two seconds last_call is tried, the page moves on and
  // any pending wait is dropped.
  for (auto t = t0; t < t0 + 1h; t += 100ms) {
    if (due <= t) {
      if (pacer.wait_over(due)) written.push_back(due - t0);
      due = never;
    }
    if ((t - t0) % 2s == 0ms) {
      if (pacer.last_call(t)) written.push_back(t - t0);
      pacer.next_page();
      due = never;
    }
    const auto step = pacer.changed(t);
    if (step.write) written.push_back(t - t0);
    if (step.wait) due = t + *step.wait;
  }
  // One line a minute for an hour plus the first ten makes about 70, hence 69 to 71.
  EXPECT_GE(written.size(), 69u);
  EXPECT_LE(written.size(), 71u);
  for (std::size_t i = 10; i < written.size(); ++i)
    EXPECT_GE(written[i], (static_cast<int>(i) - 9) * 1min) << "line " << i;
}

// A file as the n-th save leaves it.
FileStamp save(std::int64_t n) {
  // Only the two times depend on n, so two saves differ only by n.
  return FileStamp{.device = 1, .inode = 7, .size = 100, .modified_ns = n, .changed_ns = n};
}

TEST(LiveReload, OneReloadPerQuietMomentAndNoneUnderADialog) {
  // changed() gives a token for each change heard; settle reloads only for the newest token, and
  // only when the stamp differs from the one last loaded.
  LiveReload reload(save(0));
  // A write heard from before the watch began, or a touch that changed nothing: no reload.
  EXPECT_FALSE(reload.settle(reload.changed(), save(0)));
  // A burst: only the last change's wait reloads.
  const auto first = reload.changed();
  const auto last = reload.changed();
  EXPECT_FALSE(reload.settle(first, save(1)));
  EXPECT_TRUE(reload.settle(last, save(1)));
  EXPECT_FALSE(reload.settle(reload.changed(), save(1))) << "that file is already loaded";
  // A folder, a FIFO or a missing file is not read; a file back under the name is.
  EXPECT_FALSE(reload.settle(reload.changed(), std::nullopt));
  EXPECT_TRUE(reload.settle(reload.changed(), save(2)));

  // While dialogs are open nothing reloads; they are counted, and the held-back reload runs once,
  // when the last one closes.
  reload.dialog_opened();
  EXPECT_FALSE(reload.settle(reload.changed(), save(3)));
  reload.dialog_opened();
  EXPECT_FALSE(reload.dialog_closed(save(3))) << "one dialog is still open";
  EXPECT_TRUE(reload.dialog_closed(save(3))) << "the reload waited for the last dialog";
  EXPECT_FALSE(reload.dialog_closed(save(3))) << "and happens once";

  reload.dialog_opened();
  // Closing with nothing heard meanwhile does not reload, even though the stamp is new.
  EXPECT_FALSE(reload.dialog_closed(save(4))) << "nothing was heard meanwhile";
  reload.dialog_opened();
  EXPECT_FALSE(reload.settle(reload.changed(), save(5)));
  // A change heard during a dialog does not reload if the file is gone by the time the dialog
  // closes.
  EXPECT_FALSE(reload.dialog_closed(std::nullopt)) << "the file went away meanwhile";
}

TEST(FileStamp, TellsARewriteOrARenameOverTheFileFromNoChange) {
  test::TempDir dir;
  const auto file = dir.write("deck.html", "<p>one");
  const auto first = regular_file_stamp(file);
  ASSERT_TRUE(first);
  // Reading twice with no change gives equal stamps.
  EXPECT_EQ(regular_file_stamp(file), first);
  std::this_thread::sleep_for(20ms);  // past the clock's tick on coarse file systems
  dir.write("deck.html", "<p>two");   // same size
  const auto rewritten = regular_file_stamp(file);
  // A rewrite to the same size still gives a new stamp.
  EXPECT_NE(rewritten, first);
  dir.write("other.html", "<p>two");
  std::filesystem::rename(dir.path() / "other.html", file);
  // A rename over the file also gives a new stamp; a folder at the path gives none.
  EXPECT_NE(regular_file_stamp(file), rewritten);
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_FALSE(regular_file_stamp(file));
}

TEST(LiveReload, KeepsThePagesFragmentOnTheDecksOwnUrl) {
  const struct {
    const char* current;
    const char* reload;
  } cases[] = {
      {"oxdeck://d1ab/", "oxdeck://d1ab/"},
      {"oxdeck://d1ab/#/3", "oxdeck://d1ab/#/3"},
      {"oxdeck://d1ab/elsewhere?x=1#slide-2", "oxdeck://d1ab/#slide-2"},
      {"oxdeck://d1ab/#", "oxdeck://d1ab/"},
      {"oxdeck://d2cd/#/3", "oxdeck://d1ab/"},
      {"about:blank#x", "oxdeck://d1ab/"},
      {"", "oxdeck://d1ab/"},
  };
  // Only a URL on this deck's own host keeps its fragment; the path and query go, and an empty
  // fragment is dropped. Another deck, another scheme or an empty URL reloads the deck's root.
  for (const auto& c : cases) EXPECT_EQ(live_reload_url("d1ab", c.current), c.reload) << c.current;
}

class DeckActivityTest : public ::testing::Test {
 protected:
  // The fixture's log folder is set, the app is marked ready, and one deck is opened.
  DeckActivityTest() {
    shell->log_dir = logs.path();
    app->state().ready = true;
    const auto before = shell->creation_order().size();
    deck = dir.write("deck.html", "<title>Demo</title>");
    open_deck(*app, deck);
    app->deck_opener().wait_idle();
    // The window created right after the count taken above is the deck's own; its label starts
    // with deck-, so the id is what follows those five characters.
    label = shell->creation_order().at(before);
    id = label.substr(5);
    observer = settings().observer;
  }
  DeckWindowSettings settings() {
    return std::get<DeckWindowSettings>(shell->window(label)->settings);
  }
  // Keeps only lines whose second word starts with blocked, with the first word cut off.
  std::vector<std::string> log_records() {
    std::vector<std::string> out;
    std::istringstream in(test::read_all(logs / "oxmira.log"));
    for (std::string line; std::getline(in, line);)
      if (const auto space = line.find(' '); line.find("blocked") == space + 1)
        out.push_back(line.substr(space + 1));
    return out;
  }
  test::TempDir dir, logs;
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<App> app = App::create(shell);
  std::filesystem::path deck;
  std::string label, id;
  std::shared_ptr<DeckWindowObserver> observer;
};

TEST_F(DeckActivityTest, ASaveReloadsTheDeckOnceOnItsOwnUrlWithTheFragment) {
  // The watched file is the deck's canonical path.
  EXPECT_EQ(settings().watched_file, std::filesystem::canonical(deck));
  // Until its page is there, the window shows the file as it is anyway.
  observer->file_changed();
  EXPECT_TRUE(shell->delays().empty());
  observer->page_committed();
  // The page moves to another path with a fragment before the file changes, so the reload below
  // shows which parts survive.
  ASSERT_TRUE(shell->navigate_window(label, "oxdeck://" + id + "/moved#/4"));
  observer->file_changed();  // heard, but the file is the one the page shows
  // The file has not changed since the page was loaded, so this change reloads nothing.
  shell->run_delayed();
  EXPECT_TRUE(shell->window(label)->reloads.empty());
  dir.write("deck.html", "<title>Saved</title>");
  observer->file_changed();
  observer->file_changed();
  observer->file_changed();
  // Three changes schedule three quiet waits, yet only the last one reloads, at the root with the
  // fragment kept.
  EXPECT_THAT(shell->delays(),
              ElementsAre(LiveReload::quiet, LiveReload::quiet, LiveReload::quiet));
  shell->run_delayed();
  EXPECT_THAT(shell->window(label)->reloads, ElementsAre("oxdeck://" + id + "/#/4"));

  // Gone, a folder, a FIFO: nothing is read. Back as a file: the watch goes on.
  std::filesystem::remove(deck);
  observer->file_changed();
  shell->run_delayed();
  std::filesystem::create_directory(deck);
  observer->file_changed();
  shell->run_delayed();
  std::filesystem::remove(deck);
  ASSERT_EQ(::mkfifo(deck.c_str(), 0600), 0);
  observer->file_changed();
  shell->run_delayed();
  std::filesystem::remove(deck);
  // The missing file, the folder and the FIFO caused no reload, and a file back under the name
  // reloads again.
  EXPECT_EQ(shell->window(label)->reloads.size(), 1u);
  dir.write("deck.html", "<title>Back</title>");
  observer->file_changed();
  shell->run_delayed();
  EXPECT_EQ(shell->window(label)->reloads.size(), 2u);
}

// The server may read the file while it is being saved; the save is weighed once the page is
// there, so the window never stays on the deck as it was, or half of it.
TEST_F(DeckActivityTest, ASaveHeardBeforeThePageIsFirstThereReloadsItOnceItIs) {
  // The save happens before the first page commits, so no wait is scheduled until the commit.
  dir.write("deck.html", "<title>Saved while it loaded</title>");
  observer->file_changed();
  EXPECT_TRUE(shell->delays().empty());
  observer->page_committed();
  shell->run_delayed();
  EXPECT_THAT(shell->window(label)->reloads, ElementsAre("oxdeck://" + id + "/"));
  // The second commit belongs to the reload itself, and the file matches it, so nothing follows.
  observer->page_committed();  // the reload's page: nothing more
  shell->run_delayed();
  EXPECT_EQ(shell->window(label)->reloads.size(), 1u);
}

// A reload the user did not ask for never puts the server's empty page in place of the slides.
TEST_F(DeckActivityTest, AFileTheServerWouldRefuseLeavesThePageAsItIs) {
  observer->page_committed();
  // The file grows past the size the deck server accepts, so it is not reloaded; a normal save
  // afterwards is.
  std::filesystem::resize_file(deck, deck_size_limit() + 1);  // sparse: takes no room
  observer->file_changed();
  shell->run_delayed();
  EXPECT_TRUE(shell->window(label)->reloads.empty());
  dir.write("deck.html", "<title>Saved again</title>");
  observer->file_changed();
  shell->run_delayed();
  EXPECT_EQ(shell->window(label)->reloads.size(), 1u);
}

TEST_F(DeckActivityTest, ASavedTitleBecomesTheWindowsAndItsLogLinesTitle) {
  observer->page_committed();
  // A title change reaches the window through the opener and then a posted task, so both are
  // drained before checking.
  const auto saved = [&](const std::string& content) {
    dir.write("deck.html", content);
    observer->file_changed();
    shell->run_delayed();
    app->deck_opener().wait_idle();
    shell->run_posted();
  };
  saved("<title>Demo</title><p>more");
  // An unchanged title leaves the window's title unset.
  EXPECT_FALSE(shell->window(label)->title) << "the title did not change";
  saved("<title>Renamed</title>");
  EXPECT_EQ(shell->window(label)->title, "Renamed");
  observer->request_blocked("fonts.example");
  EXPECT_THAT(log_records(), ElementsAre("blocked 1 request(s) in \"Renamed\": fonts.example"));
}

TEST_F(DeckActivityTest, AnOpenScriptDialogHoldsTheReloadBack) {
  observer->page_committed();
  // While a script dialog is open, the wait that ends reloads nothing.
  observer->script_dialog(true);
  dir.write("deck.html", "<title>Saved</title>");
  observer->file_changed();
  shell->run_delayed();
  EXPECT_TRUE(shell->window(label)->reloads.empty());
  observer->script_dialog(false);
  // Closing the dialog reloads at once, without another wait.
  EXPECT_EQ(shell->window(label)->reloads.size(), 1u);
}

TEST_F(DeckActivityTest, TheBarAndTheLogSayWhatWasBlockedUntilTheNextPage) {
  observer->request_blocked("fonts.example");
  const auto bar = shell->window(label)->bar;
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "This deck tried to reach 1 site(s): fonts.example");
  EXPECT_EQ(bar->button, "Allow Network for This Deck");
  // The first block shows the bar and writes a log line at once.
  EXPECT_THAT(log_records(), ElementsAre("blocked 1 request(s) in \"Demo\": fonts.example"));

  // Within the second: the bar follows at once, the log line once the second is over.
  observer->request_blocked("cdn.example");
  // A name that is not a host is neither counted nor shown.
  observer->request_blocked("not a host");
  observer->request_blocked("cdn.example");
  EXPECT_EQ(shell->window(label)->bar->text,
            "This deck tried to reach 2 site(s): cdn.example, fonts.example");
  EXPECT_EQ(log_records().size(), 1u);
  ASSERT_EQ(shell->delays().size(), 1u);
  // One wait, at most a second, holds the log line; when it ends, the line counts the three
  // requests from this page.
  EXPECT_LE(shell->delays()[0], 1000ms);
  shell->run_delayed();
  EXPECT_THAT(log_records(),
              ElementsAre("blocked 1 request(s) in \"Demo\": fonts.example",
                          "blocked 3 request(s) in \"Demo\": cdn.example, fonts.example"));

  // A new page: a count still unwritten gets its line, then the bar goes.
  observer->request_blocked("late.example");
  observer->page_committed();
  // The commit writes the count still held, now four, and removes the bar.
  EXPECT_EQ(log_records().size(), 3u);
  EXPECT_EQ(log_records().back(),
            "blocked 4 request(s) in \"Demo\": cdn.example, fonts.example, late.example");
  EXPECT_FALSE(shell->window(label)->bar);
  shell->run_delayed();  // the old page's wait writes nothing more
  EXPECT_EQ(log_records().size(), 3u);

  observer->request_blocked("fresh.example");
  // The count starts again from one on the new page.
  EXPECT_EQ(shell->window(label)->bar->text, "This deck tried to reach 1 site(s): fresh.example");
}

TEST_F(DeckActivityTest, ADeckThatKeepsReloadingCannotFillTheLog) {
  for (int page = 0; page < 100; ++page) {
    observer->request_blocked("beacon.example");
    observer->page_committed();
  }
  shell->run_delayed();
  // A hundred pages, each blocking once, give only the burst of lines, since the pacer slows after
  // it.
  EXPECT_EQ(log_records().size(), static_cast<std::size_t>(LinePacer::burst));
}

TEST_F(DeckActivityTest, ACountStillWaitingWhenTheWindowClosesGetsItsLine) {
  // Within the second, and after the burst, when the next line waits a minute.
  for (const bool spent : {false, true}) {
    // In the second pass the burst is used up first, so no line is written at once.
    for (int line = 0; spent && line < LinePacer::burst; ++line) {
      observer->request_blocked("beacon.example");
      observer->page_committed();
    }
    const auto before = log_records().size();
    observer->request_blocked("first.example");
    observer->request_blocked("second.example");
    EXPECT_EQ(log_records().size(), before + (spent ? 0 : 1)) << spent;

    // Closing the window and dropping the observer, then running the delays, still writes the held
    // count in both passes.
    shell->close_window(label);
    observer.reset();
    shell->run_delayed();
    ASSERT_FALSE(log_records().empty());
    EXPECT_EQ(log_records().back(),
              "blocked 2 request(s) in \"Demo\": first.example, second.example")
        << spent;

    // The deck is opened again so the next pass has a live window and observer.
    open_deck(*app, deck);
    app->deck_opener().wait_idle();
    label = shell->creation_order().back();
    observer = settings().observer;
  }
}

TEST_F(DeckActivityTest, TheButtonAllowsTheNetworkAndNothingShowsWhileItIsAllowed) {
  observer->request_blocked("fonts.example");
  observer->bar_button_chosen();  // this window need not have the focus
  // The button sets allow_network both in the app's deck state and on the window, and reloads the
  // deck's root.
  EXPECT_TRUE(app->state().decks.with([&](auto& decks) { return decks[id].allow_network; }));
  EXPECT_TRUE(shell->window(label)->allow_network);
  EXPECT_THAT(shell->window(label)->navigations, ElementsAre("oxdeck://" + id + "/"));
  observer->page_committed();
  observer->request_blocked("ftp.example");
  // With the network allowed, a blocked request shows no bar.
  EXPECT_FALSE(shell->window(label)->bar);
  observer->bar_button_chosen();  // a late click never blocks it again
  EXPECT_TRUE(app->state().decks.with([&](auto& decks) { return decks[id].allow_network; }));
}

TEST_F(DeckActivityTest, APageWhoseProcessEndedSaysSoAndItsButtonStartsTheDeckAgain) {
  observer->page_committed();
  observer->page_ended(PageEnd::out_of_memory);
  const auto bar = shell->window(label)->bar;
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "This deck stopped: it used too much memory.");
  EXPECT_EQ(bar->button, "Reload Deck");
  // An ended page closes the deck's presenters and logs why, with the deck's title.
  EXPECT_THAT(shell->window(label)->operations, Contains("close presenters"));
  EXPECT_THAT(test::read_all(logs / "oxmira.log"),
              HasSubstr("page of \"Demo\" ended: it used too much memory"));
  observer->request_blocked("late.example");  // nothing takes the bar from it
  EXPECT_EQ(shell->window(label)->bar->text, "This deck stopped: it used too much memory.");

  observer->bar_button_chosen();
  EXPECT_THAT(shell->window(label)->navigations, ElementsAre("oxdeck://" + id + "/"));
  // Reload Deck navigates back to the root but does not allow the network.
  EXPECT_FALSE(app->state().decks.with([&](auto& decks) { return decks[id].allow_network; }));
  observer->page_committed();
  EXPECT_FALSE(shell->window(label)->bar);
  observer->page_ended(PageEnd::crashed);
  // A crash is worded differently from running out of memory.
  EXPECT_EQ(shell->window(label)->bar->text, "This deck stopped working.");
}

}  // namespace
}  // namespace oxmira
