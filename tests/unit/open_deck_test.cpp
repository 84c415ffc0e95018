/*
 * Tests for open_deck, the entry point that turns a path into a deck window. The fixture builds an
 * App over a FakeShell, points its log and data folders into temporary directories and marks the
 * app ready, so each request goes straight to the opener's worker instead of being parked.
 * open_deck returns before that worker has finished, so every helper first calls wait_idle, then
 * reads the log file, the shell's error messages or the deck window labels. The tests cover window
 * settings, recent-document notes, the message for each kind of failure, canonical-path matching,
 * deck ids, parking of requests made before readiness and their drain by on_ready, and the running
 * holds that keep the program alive until a window or message appears.
 */
#include "decks/open_deck.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app.hpp"
#include "app_events.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class OpenDeckTest : public ::testing::Test {
 protected:
  // The ready flag decides whether open_deck hands a request to the worker or appends it to
  // state().pending; tests that need parking set it back to false.
  OpenDeckTest() {
    shell->log_dir = logs.path();
    shell->data_dir = dir / "data";
    app->state().ready = true;
  }

  // The opener's worker has done what was asked of it so far.
  void settle() { app->deck_opener().wait_idle(); }
  // Waiting first matters because the worker writes the log, so reading straight away could miss
  // the lines of the last request.
  std::string log() {
    settle();
    return test::read_all(logs / "oxmira.log");
  }
  // Only error-kind messages are kept; info notices, such as the online-resources one, are read
  // from shell->messages() directly.
  std::vector<std::string> messages() {
    settle();
    std::vector<std::string> texts;
    for (const auto& m : shell->messages())
      if (m.kind == MessageKind::error) texts.push_back(m.text);
    return texts;
  }
  // Labels come in creation order and are filtered by the "deck-" prefix, so the library window
  // "main" is left out, and tests can index them in the order the decks were opened.
  std::vector<std::string> deck_windows() {
    settle();
    std::vector<std::string> labels;
    for (const auto& label : shell->creation_order())
      if (label.starts_with("deck-")) labels.push_back(label);
    return labels;
  }

  // Deck files go in dir and the data folder is dir/data; the log gets its own folder so that test
  // files and log never share a directory.
  test::TempDir dir;
  test::TempDir logs;
  // Members are initialised in declaration order, so the shell exists before App::create receives
  // it on the next line.
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<App> app = App::create(shell);
};

// The id is the label without its five-character "deck-" prefix; the URL, the record key in
// state().decks and the label all derive from it, and the size, minimum size, dark opaque
// background and blocked network are fixed defaults.
TEST_F(OpenDeckTest, OpensADeckWindowWithItsSettings) {
  const auto path = dir.write("Talk.html", "<title>Hello deck</title>");
  open_deck(*app, path);
  const auto labels = deck_windows();
  ASSERT_EQ(labels.size(), 1u);
  // The first deck gets counter 1, so the id begins "d1"; hex digits of the nanoseconds follow, as
  // the MakeDeckId test shows.
  EXPECT_TRUE(std::regex_match(labels[0], std::regex("deck-d1[0-9a-f]+")));
  const auto window = shell->window(labels[0]);
  const auto& settings = std::get<DeckWindowSettings>(window->settings);
  const auto id = labels[0].substr(5);
  EXPECT_EQ(settings.title, "Hello deck");
  EXPECT_EQ(settings.url, "oxdeck://" + id + "/");
  EXPECT_EQ(settings.inner_size.width, 1280);
  EXPECT_EQ(settings.inner_size.height, 760);
  EXPECT_EQ(settings.min_inner_size.width, 480);
  EXPECT_EQ(settings.min_inner_size.height, 300);
  EXPECT_EQ(settings.background.red, 14);
  EXPECT_EQ(settings.background.green, 14);
  EXPECT_EQ(settings.background.blue, 17);
  EXPECT_EQ(settings.background.alpha, 255);
  EXPECT_FALSE(settings.allow_network);
  EXPECT_EQ(shell->focused(), labels[0]);
  app->state().decks.with([&](auto& decks) {
    ASSERT_TRUE(decks.contains(id));
    // The record keeps the canonical path, which is what later requests through links or ".." are
    // matched against.
    EXPECT_EQ(decks[id].path, std::filesystem::canonical(path));
    EXPECT_FALSE(decks[id].allow_network);
  });
  // The request line logs the readiness flag and the path as given, before any canonicalisation.
  EXPECT_THAT(log(), HasSubstr(" open request ready=true " + path.string() + "\n"));
  EXPECT_TRUE(messages().empty());
}

// Of the four requests only the first reaches the recent documents: the second finds the same deck
// and only brings it forward, notes.txt has no deck extension, and other.html fails when its
// window cannot be created.
TEST_F(OpenDeckTest, OnlyDecksThatOpenReachTheDesktopsRecentFiles) {
  const auto deck = dir.write("deck.oxmira", "<title>D</title>");
  open_deck(*app, deck);
  open_deck(*app, deck);  // only brought forward
  open_deck(*app, dir.write("notes.txt", ""));
  // Waiting here makes sure the earlier requests have run before window_error is switched on, so
  // that only other.html meets it.
  settle();
  shell->window_error = "no windows today";
  open_deck(*app, dir.write("other.html", ""));
  settle();
  EXPECT_THAT(shell->recent_documents(), ElementsAre(std::filesystem::canonical(deck)));
}

// The messages arrive in request order, and each names the path in a different form: the missing
// path as given, because it cannot be canonicalised, and the other two in canonical form.
TEST_F(OpenDeckTest, EachFailureHasItsMessage) {
  const auto notes = dir.write("notes.txt", "text");
  const auto bad = dir.write("bad.oxmira", "ok \xff\xfe");
  // The "sub" folder does not exist, so the ".." cannot be resolved and the raw string appears in
  // the message.
  const auto missing = dir.path().string() + "/sub/../missing.html";
  open_deck(*app, missing);
  open_deck(*app, notes);
  open_deck(*app, bad);
  EXPECT_THAT(messages(),
              ElementsAre("Could not open " + missing + ": No such file or directory",
                          std::filesystem::canonical(notes).string() +
                              " is not an Oxmira deck. Oxmira opens .oxmira, .html and .htm files.",
                          "Could not read " + std::filesystem::canonical(bad).string() +
                              ": the file is not UTF-8 text"));
  EXPECT_TRUE(deck_windows().empty());
  // Every error message is also written to the log behind "error:".
  EXPECT_THAT(log(), HasSubstr(" error: Could not open " + missing));
}

// Each case ends with a message instead of a blocked read. The folder and the FIFO carry deck
// extensions and fail at the read, the FIFO without waiting for a writer. The link resolves to
// /dev/zero, which has no deck extension, so the extension check on the canonical path refuses it
// before anything is read.
TEST_F(OpenDeckTest, FoldersFifosAndDevicesNamedLikeDecksDoNotHang) {
  std::filesystem::create_directories(dir / "folder.html");
  const auto fifo = dir / "pipe.oxmira";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.html");
  open_deck(*app, dir / "folder.html");
  open_deck(*app, fifo);
  open_deck(*app, dir / "zero.html");
  // The temporary folder's own path may pass through links, so expected messages are built from
  // its canonical form.
  const auto canonical_dir = std::filesystem::canonical(dir.path()).string();
  EXPECT_THAT(
      messages(),
      ElementsAre("Could not read " + canonical_dir + "/folder.html: Is a directory",
                  "Could not read " + canonical_dir + "/pipe.oxmira: not a regular file",
                  "/dev/zero is not an Oxmira deck. Oxmira opens .oxmira, .html and .htm files."));
}

// resize_file sets a size of 2^40 bytes without writing data, so the refusal must come from the
// size check and not from trying to read it all.
TEST_F(OpenDeckTest, ADeckTooLargeToHoldIsRefusedAndTheProgramGoesOn) {
  const auto huge = dir.write("huge.html", "");
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);  // sparse: 1 TB claimed
  open_deck(*app, huge);
  EXPECT_THAT(messages(),
              ElementsAre("Could not read " + std::filesystem::canonical(huge).string() +
                          ": file too large"));
  EXPECT_TRUE(deck_windows().empty());
}

// The file name holds a byte that is not valid UTF-8 on its own; both the message and the log show
// the replacement character U+FFFD (bytes EF BF BD) in its place. The log line keeps the
// uncanonicalised folder path while the message uses the canonical one.
TEST_F(OpenDeckTest, NonUtf8PathsAreShownWithReplacementCharacters) {
  const std::string name = "caf\xe9.txt";
  const auto path = dir.write(name, "x");
  open_deck(*app, path);
  EXPECT_THAT(messages(), ElementsAre(std::filesystem::canonical(dir.path()).string() +
                                      "/caf\xEF\xBF\xBD.txt is not an Oxmira deck. Oxmira opens "
                                      ".oxmira, .html and .htm files."));
  EXPECT_THAT(log(), HasSubstr("ready=true " + dir.path().string() + "/caf\xEF\xBF\xBD.txt\n"));
}

// A link and a ".." path canonicalise to the same file, so both later requests find the existing
// record and bring its window back instead of creating one; next_id staying at 1 shows no id was
// allocated for them.
TEST_F(OpenDeckTest, SymlinksAndDotDotPathsAreTheSameDeck) {
  const auto path = dir.write("deck.html", "<title>T</title>");
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_symlink(path, dir / "link.html");
  open_deck(*app, path);
  const auto first = deck_windows().at(0);
  // Clearing focus and minimising the window first makes the later unminimise and focus
  // observable.
  shell->set_focused(std::nullopt);
  shell->minimize(first);
  open_deck(*app, dir / "link.html");
  open_deck(*app, dir / "sub" / ".." / "deck.html");
  EXPECT_EQ(deck_windows().size(), 1u);
  EXPECT_FALSE(shell->window(first)->minimized);
  EXPECT_EQ(shell->focused(), first);
  EXPECT_EQ(app->state().next_id.load(), 1u);
}

// Closing the window and delivering Destroyed drops the record, so the reopened deck gets counter
// 2 and a fresh record whose allow_network is false again, although the old record had been
// switched on.
TEST_F(OpenDeckTest, AClosedDeckOpensAgainUnderANewIdWithTheNetworkBlocked) {
  const auto path = dir.write("deck.html", "");
  open_deck(*app, path);
  const auto first = deck_windows().at(0);
  app->state().decks.with([&](auto& decks) { decks[first.substr(5)].allow_network = true; });
  shell->close_window(first);
  AppEvents(app, {}).on_window_event(first, window_event::Destroyed{});
  open_deck(*app, path);
  const auto second = deck_windows().at(1);
  EXPECT_TRUE(second.starts_with("deck-d2"));
  app->state().decks.with([&](auto& decks) {
    EXPECT_FALSE(decks.contains(first.substr(5)));
    EXPECT_FALSE(decks[second.substr(5)].allow_network);
  });
}

// When window creation fails the message names the deck's title and the record stays in
// state().decks. The next request finds that record, but no window with its label exists, so it
// creates a window; the count of 1 shows the failed attempt added no window.
TEST_F(OpenDeckTest, WindowFailureKeepsTheRecordAndSaysSo) {
  const auto path = dir.write("deck.html", "<title>Broken</title>");
  shell->window_error = "no display";
  open_deck(*app, path);
  EXPECT_THAT(messages(), ElementsAre("Could not open a window for Broken: no display"));
  app->state().decks.with([](auto& decks) { EXPECT_EQ(decks.size(), 1u); });
  // No window carries the record's label, so the next request opens a new one.
  shell->window_error.reset();
  open_deck(*app, path);
  EXPECT_EQ(deck_windows().size(), 1u);
}

// The manifest script gives the title "Web" and three external entries, so the info notice reports
// 3 resources. A second request only brings the window forward and shows no second notice, and the
// log holds no error.
TEST_F(OpenDeckTest, OnlineResourcesNoticeEveryOpening) {
  const auto path = dir.write(
      "ext.html",
      R"(<script id="oxmira-manifest">{"title":"Web","external":["a","b","c"]}</script>)");
  open_deck(*app, path);
  settle();
  const auto notice = shell->messages().at(0);
  EXPECT_EQ(notice.kind, MessageKind::info);
  EXPECT_EQ(notice.title, "Oxmira");
  EXPECT_EQ(notice.text,
            "\"Web\" refers to 3 online resource(s). Oxmira blocks the network by default, so "
            "parts may be missing. Use View \u203A Allow Network for This Deck if you trust it.");
  open_deck(*app, path);  // only brought forward: no second notice
  settle();
  EXPECT_EQ(shell->messages().size(), 1u);
  EXPECT_EQ(log().find("error:"), std::string::npos);
}

// While not ready, requests are stored in pending in arrival order and exactly as given, so the
// relative path stays relative. on_ready then drains them in that order: B opens, the relative
// path fails, A opens, and the windows and the single error follow that sequence.
TEST_F(OpenDeckTest, RequestsBeforeReadyAreParkedAndDrainedInOrder) {
  app->state().ready = false;
  const auto a = dir.write("a.html", "<title>A</title>");
  const auto b = dir.write("b.html", "<title>B</title>");
  const std::filesystem::path relative("missing/../x.html");
  open_deck(*app, b);
  open_deck(*app, relative);
  open_deck(*app, a);
  EXPECT_TRUE(deck_windows().empty());
  EXPECT_THAT(log(), HasSubstr(" open request ready=false " + b.string() + "\n"));
  app->state().pending.with(
      [&](auto& pending) { EXPECT_THAT(pending, ElementsAre(b, relative, a)); });

  AppEvents(app, {}).on_ready();
  EXPECT_THAT(log(), HasSubstr(" event: ready\n"));
  const auto labels = deck_windows();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(std::get<DeckWindowSettings>(shell->window(labels[0])->settings).title, "B");
  EXPECT_EQ(std::get<DeckWindowSettings>(shell->window(labels[1])->settings).title, "A");
  EXPECT_THAT(messages(),
              ElementsAre("Could not open missing/../x.html: No such file or directory"));
  app->state().pending.with([](auto& pending) { EXPECT_TRUE(pending.empty()); });
}

// The sandbox line appears only when the shell reports a problem; with none, on_setup logs nothing
// about it.
TEST_F(OpenDeckTest, StartUpLogsOneLineWhenPagesRunWithoutTheWebSandbox) {
  ASSERT_TRUE(AppEvents(app, {}).on_setup());
  EXPECT_EQ(log().find("web sandbox"), std::string::npos);
  shell->sandbox_problem = "bubblewrap cannot start here: No permissions to create new namespace";
  ASSERT_TRUE(AppEvents(app, {}).on_setup());
  EXPECT_THAT(log(), HasSubstr(" web sandbox is off: bubblewrap cannot start here: No permissions "
                               "to create new namespace\n"));
}

// Each round uses a fresh shell and an app that is not yet ready (these locals shadow the
// fixture's), and races one open_deck call against on_ready. Whichever comes first, the request
// must end up opened exactly once and never stay in pending; fifty rounds vary the interleaving.
TEST_F(OpenDeckTest, NoRequestIsLeftBehindWhenReadinessArrivesMidway) {
  const auto path = dir.write("race.html", "");
  for (int round = 0; round < 50; ++round) {
    auto shell = std::make_shared<test::FakeShell>();
    const auto app = App::create(shell);
    std::thread opener([&] { open_deck(*app, path); });
    AppEvents(app, {}).on_ready();
    opener.join();
    // The request may have reached the worker after the drain, so the worker must be idle before
    // pending and the windows are checked.
    app->deck_opener().wait_idle();
    const bool parked = app->state().pending.with([](auto& p) { return !p.empty(); });
    EXPECT_FALSE(parked) << "round " << round;
    const auto labels = shell->window_labels();
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                            [](const auto& label) { return label.starts_with("deck-"); }),
              1)
        << "round " << round;
  }
}

// Sixteen requests from two threads must produce sixteen distinct labels, counter 16 and sixteen
// records; labels are collected whole into the set, so its size counts distinct labels.
TEST_F(OpenDeckTest, IdsCountUpWithHexNanosecondsAndThreadsDoNotCollide) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 16; ++i) paths.push_back(dir.write("d" + std::to_string(i) + ".html", ""));
  std::thread one([&] {
    for (int i = 0; i < 8; ++i) open_deck(*app, paths[i]);
  });
  std::thread two([&] {
    for (int i = 8; i < 16; ++i) open_deck(*app, paths[i]);
  });
  one.join();
  two.join();
  const auto labels = deck_windows();
  ASSERT_EQ(labels.size(), 16u);
  std::set<std::string> counters;
  for (const auto& label : labels) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(label, m, std::regex("deck-d([0-9a-f]+)")));
    counters.insert(label);
  }
  EXPECT_EQ(counters.size(), 16u);
  EXPECT_EQ(app->state().next_id.load(), 16u);
  app->state().decks.with([](auto& decks) { EXPECT_EQ(decks.size(), 16u); });
}

TEST_F(OpenDeckTest, RequestsFromSeveralThreadsKeepTheirOrder) {
  // The first deck is the largest, so a reader that did not keep the order would finish it last.
  std::vector<std::filesystem::path> paths;
  // File o0 carries 8 MiB of filler (8 << 20) and the others ten bytes, so o0 takes the longest to
  // read.
  for (int i = 0; i < 6; ++i)
    paths.push_back(dir.write(
        "o" + std::to_string(i) + ".html",
        "<title>T" + std::to_string(i) + "</title>" + std::string(i == 0 ? 8u << 20 : 10, 'x')));
  // Each thread asks in its turn, passing the turn on as soon as open_deck returns.
  std::atomic<int> turn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < 6; i += 3) {
        while (turn.load() != i) std::this_thread::yield();
        open_deck(*app, paths[i]);
        turn.store(i + 1);
      }
    });
  for (auto& thread : threads) thread.join();
  const auto labels = deck_windows();
  ASSERT_EQ(labels.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(std::get<DeckWindowSettings>(shell->window(labels[i])->settings).title,
              "T" + std::to_string(i));
    // Counter i+1 runs 1 to 6, whose hex digit equals its decimal value, so label i must begin
    // "deck-d" followed by that digit, and titles T0 to T5 must follow the request order.
    EXPECT_TRUE(labels[i].starts_with(fmt::format("deck-d{:x}", i + 1))) << labels[i];
  }
}

TEST_F(OpenDeckTest, AnOpenUnderWayKeepsTheProgramRunningUntilItsWindowOrMessage) {
  // A read that outlasts the start's hold, or a last window closed while it goes on, once let
  // the program end before the deck's window or its message came.
  std::promise<void> go;
  // This task blocks the worker until go is set, so both open requests queue behind it and the
  // holds they take can be counted while they wait.
  app->deck_opener().post([gate = go.get_future().share()] { gate.wait(); });
  open_deck(*app, dir.write("good.html", "<title>Good</title>"));
  open_deck(*app, dir.write("bad.html", "\xff"));
  // Each waiting request holds the program running once, hence 2.
  EXPECT_EQ(shell->running_holds(), 2);
  go.set_value();
  ASSERT_EQ(deck_windows().size(), 1u);
  // After release the window and the message each carry at least one hold and the shell has none
  // left over, so each request's hold lasts until its result is shown.
  EXPECT_GE(shell->window(deck_windows()[0])->running_holds, 1);
  ASSERT_EQ(shell->messages().size(), 1u);
  EXPECT_GE(shell->messages()[0].running_holds, 1);
  EXPECT_EQ(shell->running_holds(), 0);
}

// With nothing pending, on_ready shows the library window "main" at once. With a failing deck
// pending, it does not show it immediately but keeps the program running until a fallback check
// opens it.
TEST_F(OpenDeckTest, TheLibraryShowsAtOnceWithNothingToOpenAndAfterADeckThatFails) {
  {
    auto shell = std::make_shared<test::FakeShell>();
    const auto app = App::create(shell);
    AppEvents(app, {}).on_ready();
    EXPECT_TRUE(shell->window_exists("main"));  // no wait, nothing posted
  }
  auto shell = std::make_shared<test::FakeShell>();
  const auto app = App::create(shell);
  const auto bad = dir.write("bad.html", "\xff");
  // The path is pushed straight into pending, as an open before readiness would leave it.
  app->state().pending.with([&](auto& pending) { pending.push_back(bad); });
  AppEvents(app, {}).on_ready();
  EXPECT_FALSE(shell->window_exists("main"));
  EXPECT_GE(shell->running_holds(), 1) << "nothing keeps the program up for the library";
  // The fallback waits 600 ms, then for the opener, then posts its check to the main thread.
  ASSERT_TRUE([&] {
    // Runs posted tasks on this thread every 50 ms, for at most 400 tries (20 s), until the
    // fallback's check has run.
    for (int i = 0; i < 400 && shell->run_posted() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  }());
  EXPECT_TRUE(shell->window_exists("main"));
  // The last copies of the token end on the threads that passed the check along.
  for (int i = 0; i < 100 && shell->running_holds() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(shell->running_holds(), 0);
  EXPECT_EQ(shell->messages().at(0).text, "Could not read " +
                                              std::filesystem::canonical(bad).string() +
                                              ": the file is not UTF-8 text");
}

// next_id is set to 0x29, so the incremented counter gives "d2a". The rest must be hex without
// leading zeros, or "0", and below 10^9, as the nanosecond part of a second is.
TEST(MakeDeckId, IsTheCounterThenTheNanosecondsInHex) {
  auto shell = std::make_shared<test::FakeShell>();
  const auto app = App::create(shell);
  app->state().next_id = 0x2a - 1;
  const auto id = make_deck_id(*app);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(id, m, std::regex("d2a([1-9a-f][0-9a-f]*|0)")));
  EXPECT_LT(std::stoull(m[1].str(), nullptr, 16), 1'000'000'000ull);
}

}  // namespace
}  // namespace oxmira
