#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "app.hpp"
#include "decks/deck_protocol.hpp"
#include "gui_harness.hpp"
#include "loopback_server.hpp"
#include "page_process.hpp"
#include "platform/gtk/test_access.hpp"
#include "screen_saver_stub.hpp"

// Presenting on a desktop with a window manager and two monitors side by side (1600x1000 each,
// from with_two_monitors.sh): speaker views, full screen, the second screen.
namespace oxmira {
namespace {

using namespace std::chrono_literals;
using gui::app;
using gui::host;
namespace access = gtk::test_access;

const Rect left_monitor{0, 0, 1600, 1000};
const Rect right_monitor{1600, 0, 1600, 1000};

std::string fixture(const std::string& name, const std::string& origin) {
  const auto text = gui::read(std::filesystem::path(OXMIRA_FIXTURES) / name);
  return std::regex_replace(text, std::regex("ORIGIN"), origin);
}

std::string new_presenter(const std::vector<std::string>& before) {
  std::string found;
  gui::wait_until([&] {
    for (const auto& label : app().shell().window_labels())
      if (label.starts_with("presenter-") &&
          std::find(before.begin(), before.end(), label) == before.end())
        found = label;
    return !found.empty() && access::wait_for_load(host(), found, "", 20s);
  });
  return found;
}

// Presses a slide tool's speaker-view key in its deck; the presenter window that it opens.
std::string open_speaker_view(const std::string& deck, const std::string& key) {
  const auto before = app().shell().window_labels();
  gui::focus(deck);
  gui::press_keys(key);
  return new_presenter(before);
}

std::string page_value(const std::string& label, const std::string& expression) {
  return access::evaluate(host(), label, "return String(" + expression + ")").value_or("?");
}

bool shows(const std::string& label, const std::string& expression, const std::string& value) {
  return gui::wait_until([&] { return page_value(label, expression) == "\"" + value + "\""; });
}

// The colour on the screen at a point of a window's page, as "r,g,b".
std::string colour_at(const std::string& label, int x, int y) {
  const auto window = access::screen_rect(host(), label);
  const auto page = access::page_origin(host(), label);
  if (!window || !page) return "no window";
  const auto command = fmt::format("import -window root -crop 1x1+{}+{} -depth 8 txt:- 2>/dev/null",
                                   window->x + page->first + x, window->y + page->second + y);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text(256, '\0');
  text.resize(pipe ? fread(text.data(), 1, text.size(), pipe.get()) : 0);
  std::smatch rgb;
  return std::regex_search(text, rgb, std::regex(R"(\((\d+),(\d+),(\d+))"))
             ? fmt::format("{},{},{}", rgb[1].str(), rgb[2].str(), rgb[3].str())
             : text;
}

// The screen follows the page a few frames late, later still on a busy machine.
testing::AssertionResult shows_colour(const std::string& label, int x, int y,
                                      const std::string& expected) {
  std::string seen;
  if (gui::wait_until([&] { return (seen = colour_at(label, x, y)) == expected; }))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the point shows " << seen << ", not " << expected;
}

bool covers(const std::string& label, const Rect& monitor) {
  return gui::wait_until([&] {
    const auto rect = access::screen_rect(host(), label);
    return rect && rect->x == monitor.x && rect->y == monitor.y && rect->width == monitor.width &&
           rect->height == monitor.height;
  });
}

bool inside(const std::string& label, const Rect& monitor) {
  const bool ok = gui::wait_until([&] {
    const auto rect = access::screen_rect(host(), label);
    return rect && access::is_full_screen(host(), label) == false && rect->x >= monitor.x &&
           rect->x + rect->width <= monitor.x + monitor.width && rect->width < monitor.width;
  });
  if (!ok) {
    const auto rect = access::screen_rect(host(), label).value_or(Rect{});
    std::fprintf(stderr, "%s is at %d,%d %dx%d, full screen %d\n", label.c_str(), rect.x, rect.y,
                 rect.width, rect.height, access::is_full_screen(host(), label).value_or(false));
  }
  return ok;
}

TEST(Presenting, GdkSeesTwoMonitorsSideBySide) {
  const auto monitors = access::monitors(host());
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].x, left_monitor.x);
  EXPECT_EQ(monitors[0].width, left_monitor.width);
  EXPECT_EQ(monitors[1].x, right_monitor.x);
  EXPECT_EQ(monitors[1].height, right_monitor.height);
}

TEST(Presenting, ASpeakerViewFramesItsDeckAndFollowsTheKeys) {
  gui::LoopbackServer server;
  const auto deck = gui::open_deck_window(
      gui::write_file("framed.html", fixture("speaker_view_frames.html", server.origin())));
  ASSERT_FALSE(deck.empty());
  access::move(host(), deck, 100, 100);
  const auto notes = open_speaker_view(deck, "s");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(access::title(host(), notes), "Presenter view");
  const std::string current =
      "document.getElementById('current').contentWindow.document.body."
      "dataset.slide";
  const std::string next =
      "document.getElementById('next').contentWindow.document.body.dataset."
      "slide";
  EXPECT_TRUE(shows(notes, current, "0") && shows(notes, next, "1")) << "the previews stay blank";

  // Keys in the deck move the previews; keys in the speaker view move the deck.
  gui::focus(deck);
  gui::press_keys("Right Right");
  EXPECT_TRUE(shows(deck, "document.body.dataset.slide", "2"));
  EXPECT_TRUE(shows(notes, current, "2") && shows(notes, next, "3"));
  gui::focus(notes);
  gui::press_keys("Left");
  EXPECT_TRUE(shows(deck, "document.body.dataset.slide", "1"));
  EXPECT_TRUE(shows(notes, current, "1") && shows(notes, next, "2"));

  // What the speaker sees: slide two's green in the current preview, slide three's blue next.
  EXPECT_TRUE(shows_colour(notes, 320, 100, "40,160,40"));
  EXPECT_TRUE(shows_colour(notes, 960, 100, "40,60,200"));
  EXPECT_EQ(server.connections(), 0) << "a speaker view reached the network";
  access::close_window(host(), notes);

  // The control: the same deck with the network allowed reaches the server for its theme.
  const auto id = deck.substr(5);
  app().state().decks.with([&](auto& decks) { decks[id].allow_network = true; });
  app().shell().set_window_network(deck, true);
  ASSERT_TRUE(app().shell().navigate_window(deck, deck_url(id)));
  EXPECT_TRUE(gui::wait_until([&] { return server.connections() > 0; }, 20s))
      << "the server cannot be reached, so its zero above means nothing";
  access::close_window(host(), deck);
}

TEST(Presenting, ARevealDeckDrivesItsSpeakerViewAndFillsTheOtherScreen) {
  // A deck made with the reveal.js slide tool: its speaker view is an about:blank window the
  // deck writes, with the deck's own page twice in frames, talking to the deck by postMessage.
  gui::LoopbackServer server;
  const auto deck = gui::open_deck_window(
      gui::write_file("reveal.html", fixture("reveal_deck.html", server.origin())));
  ASSERT_FALSE(deck.empty());
  ASSERT_TRUE(shows(deck, "window.Reveal && Reveal.isReady()", "true"));
  access::move(host(), deck, 100, 100);
  const auto notes = open_speaker_view(deck, "s");
  ASSERT_FALSE(notes.empty());
  const auto slide_in = [](const std::string& frame) {
    return "(() => { try { return document.querySelector('#" + frame +
           " iframe').contentWindow.Reveal.getIndices().h } catch (e) { return e.name } })()";
  };
  const std::string said = "document.querySelector('.speaker-controls-notes .value').textContent";
  EXPECT_TRUE(shows(notes, slide_in("current-slide"), "0"));
  EXPECT_TRUE(shows(notes, slide_in("upcoming-slide"), "1"));
  EXPECT_TRUE(shows(notes, said, "Notes for slide one."));

  gui::focus(deck);
  gui::press_keys("Right");
  EXPECT_TRUE(shows(notes, slide_in("current-slide"), "1"));
  EXPECT_TRUE(shows(notes, said, "Notes for slide two."));
  gui::focus(notes);
  gui::press_keys("Right");
  EXPECT_TRUE(shows(deck, "Reveal.getIndices().h", "2"));
  EXPECT_TRUE(shows(notes, slide_in("upcoming-slide"), "3"));

  // The tool's own full-screen key: the slides fill the screen the speaker view is not on, and
  // the speaker view still drives them.
  gui::focus(deck);
  gui::press_keys("f");
  EXPECT_TRUE(covers(deck, right_monitor));
  gui::focus(notes);
  gui::press_keys("Left");
  EXPECT_TRUE(shows(deck, "Reveal.getIndices().h", "1"));
  EXPECT_TRUE(shows_colour(deck, 300, 300, "40,160,40"));
  gui::focus(deck);
  gui::press_keys("Escape");
  EXPECT_TRUE(gui::wait_until([&] { return access::is_full_screen(host(), deck) == false; }));
  EXPECT_EQ(server.connections(), 0) << "the deck or its speaker view reached the network";
  access::close_window(host(), notes);
  access::close_window(host(), deck);
}

TEST(Presenting, APresenterOfTheDecksOwnPageStaysInStepAndNoOtherDeckHears) {
  gui::LoopbackServer server;
  const auto html = fixture("speaker_view_window.html", server.origin());
  const auto deck = gui::open_deck_window(gui::write_file("own.html", html));
  const auto other = gui::open_deck_window(gui::write_file("other-own.html", html));
  ASSERT_FALSE(deck.empty());
  ASSERT_FALSE(other.empty());
  const auto presenter = open_speaker_view(deck, "p");
  ASSERT_FALSE(presenter.empty());
  EXPECT_EQ(access::title(host(), presenter), "Presenter view");
  EXPECT_EQ(access::uri(host(), presenter), deck_url(deck.substr(5)) + "?view=presenter");
  EXPECT_EQ(page_value(presenter, "window.opener.document.title"), "\"Own-page presenter\"");
  // Where it asked to be (left=660, top=80; WebKit keeps a request on the deck's screen), not
  // where the window manager would have put it; X and the manager move it in their own time.
  std::optional<Rect> placed;
  (void)gui::wait_until([&] {
    placed = access::screen_rect(host(), presenter);
    return placed && std::abs(placed->x - 660) <= 40 && std::abs(placed->y - 80) <= 60;
  });
  ASSERT_TRUE(placed);
  EXPECT_NEAR(placed->x, 660, 40);
  EXPECT_NEAR(placed->y, 80, 60);

  gui::focus(deck);
  gui::press_keys("Right");
  EXPECT_TRUE(shows(presenter, "document.body.dataset.slide", "1"));
  EXPECT_TRUE(shows(presenter, "document.body.dataset.stored", "1")) << "no storage event";
  gui::focus(presenter);
  gui::press_keys("Right Right");
  EXPECT_TRUE(shows(deck, "document.body.dataset.slide", "3"));
  // By window.opener and postMessage too.
  (void)access::evaluate(host(), presenter,
                         "opener.postMessage('hello', '*'); opener.document.body.dataset.touched = "
                         "'yes'; return 1");
  EXPECT_TRUE(shows(deck, "document.body.dataset.touched", "yes"));

  std::this_thread::sleep_for(1s);
  EXPECT_EQ(page_value(other, "document.body.dataset.slide"), "\"0\"") << "another deck heard";
  EXPECT_EQ(page_value(other, "document.body.dataset.stored"), "\"undefined\"");
  EXPECT_EQ(server.connections(), 0) << "a presenter reached the network";

  // Another deck's page is no presenter, as a window or in a frame.
  const auto now = app().shell().window_labels();
  EXPECT_EQ(
      page_value(deck, fmt::format("window.open('oxdeck://{}/?view=presenter')", other.substr(5))),
      "\"null\"");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(app().shell().window_labels(), now);

  // Named windows: the deck finds its presenter by its name again; another deck asking for the
  // same name gets one of its own and never the first deck's.
  gui::focus(deck);
  gui::press_keys("p");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(app().shell().window_labels(), now) << "the named window was not found";
  gui::focus(other);
  gui::press_keys("p");
  const auto others = new_presenter(now);
  ASSERT_FALSE(others.empty()) << "the other deck reached the first deck's presenter by its name";
  EXPECT_EQ(access::uri(host(), others), deck_url(other.substr(5)) + "?view=presenter");
  EXPECT_EQ(access::uri(host(), presenter), deck_url(deck.substr(5)) + "?view=presenter");
  for (const auto& label : {others, presenter, other, deck}) access::close_window(host(), label);
}

constexpr const char* full_screen_deck =
    R"(<title>Full</title><style>body{margin:0;background:#2a6}</style>
<script>
  document.documentElement.requestFullscreen().then(() => (window.unasked = "granted"),
                                                    () => (window.unasked = "refused"));
  addEventListener("keydown", (event) => {
    if (event.key === "f") document.documentElement.requestFullscreen();
    if (event.key === "x") document.exitFullscreen();
    if (event.key === "n") {
      const w = window.open("about:blank", "notes", "left=200,top=200,width=600,height=400");
      w.document.write("<script>addEventListener('keydown', () => " +
                       "document.documentElement.requestFullscreen())<\/script>notes");
      w.document.close();
    }
  });
</script>)";

// A deck window placed on the left monitor, as a window; empty when it did not get there.
std::string deck_on_left(const std::string& name, const std::string& html) {
  const auto deck = gui::open_deck_window(gui::write_file(name, html));
  if (deck.empty()) return deck;
  access::move(host(), deck, 100, 100);
  return inside(deck, left_monitor) ? deck : std::string();
}

TEST(Presenting, FullScreenFillsTheMonitorAndEscapeF11AndThePageLeaveIt) {
  const auto deck = deck_on_left("full.html", full_screen_deck);
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  // Without a user's action the page gets no full screen.
  EXPECT_TRUE(shows(deck, "window.unasked", "refused"));
  EXPECT_EQ(access::is_full_screen(host(), deck), false);

  gui::focus(deck);
  gui::press_keys("f");  // the page asks, on a key press
  EXPECT_TRUE(covers(deck, left_monitor)) << "no presenter window: full screen where it is";
  EXPECT_EQ(access::shows_menu_bar(host(), deck), false);
  EXPECT_EQ(page_value(deck, "!!document.fullscreenElement"), "\"true\"");
  // The page took the whole screen: the program says, over it, how to get it back, for a while.
  EXPECT_EQ(access::full_screen_notice(host(), deck), "Press Esc to leave full screen");
  EXPECT_TRUE(gui::wait_until([&] { return access::full_screen_notice(host(), deck).empty(); }))
      << "the notice stays over the slides";
  gui::press_keys("Escape");
  EXPECT_TRUE(inside(deck, left_monitor));
  EXPECT_EQ(access::shows_menu_bar(host(), deck), true);
  EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));

  gui::press_keys("F11");
  EXPECT_TRUE(covers(deck, left_monitor));
  EXPECT_EQ(access::full_screen_notice(host(), deck), "") << "the user's own full screen";
  // The menu's keys work with the menu bar hidden: Ctrl+R reloads.
  (void)access::evaluate(host(), deck, "window.marked = 1; return 1");
  gui::press_keys("ctrl+r");
  EXPECT_TRUE(shows(deck, "window.marked", "undefined"));
  gui::focus(deck);
  gui::press_keys("Escape");
  EXPECT_TRUE(inside(deck, left_monitor));
  gui::press_keys("F11");
  EXPECT_TRUE(covers(deck, left_monitor));
  gui::press_keys("F11");
  EXPECT_TRUE(inside(deck, left_monitor));

  gui::press_keys("f");
  EXPECT_TRUE(covers(deck, left_monitor));
  gui::press_keys("x");  // the page leaves
  EXPECT_TRUE(inside(deck, left_monitor));
  gui::press_keys("f");
  EXPECT_TRUE(covers(deck, left_monitor));
  gui::press_keys("F11");  // leaves the page's full screen too
  EXPECT_TRUE(inside(deck, left_monitor));
  EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));

  // A presenter window stays a window, whatever its page asks.
  const auto before = app().shell().window_labels();
  gui::press_keys("n");
  const auto notes = new_presenter(before);
  ASSERT_FALSE(notes.empty());
  gui::focus(notes);
  gui::press_keys("f F11");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(access::is_full_screen(host(), notes), false);
  access::close_window(host(), notes);
  access::close_window(host(), deck);
}

// The page process takes the page into full screen after the window has gone there: whatever
// the order of F11 and the page's request, the page leaves with the window.
TEST(Presenting, F11AndThePagesRequestInEitherOrderLeaveTogether) {
  const auto deck = deck_on_left("order.html", full_screen_deck);
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  gui::focus(deck);

  gui::press_keys("F11");
  ASSERT_TRUE(covers(deck, left_monitor));
  gui::press_keys("f");  // asks while the window is full screen already
  EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "true"));
  gui::press_keys("F11");
  EXPECT_TRUE(inside(deck, left_monitor));
  EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));

  // F11 as soon as the window covers the screen, often before the page is through: a race, so
  // many rounds.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    gui::press_keys("f");
    ASSERT_TRUE(covers(deck, left_monitor));
    gui::press_keys("F11");
    ASSERT_TRUE(inside(deck, left_monitor));
    ASSERT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));
  }
  access::close_window(host(), deck);
}

// The slides fill a screen: by the page's request, F11 or Present on Other Screen. The screen
// saver waits for as long as they do, however they leave, and no longer.
TEST(Presenting, TheScreenSaverWaitsOnlyWhileTheSlidesFillTheScreen) {
  gui::ScreenSaverStub screen_saver;
  ASSERT_TRUE(screen_saver.serving());
  const auto deck = deck_on_left("awake.html", full_screen_deck);
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  gui::focus(deck);
  struct Round {
    const char *enter, *leave;
    Rect screen;
  };
  // Present on Other Screen goes to the monitor the window is not on.
  const std::vector<Round> rounds = {
      {"f", "Escape", left_monitor},   {"f", "F11", left_monitor},
      {"f", "x", left_monitor},        {"F11", "F11", left_monitor},
      {"F11", "Escape", left_monitor}, {"shift+F5", "Escape", right_monitor}};
  for (const auto& [enter, leave, screen] : rounds) {
    SCOPED_TRACE(std::string(enter) + " then " + leave);
    gui::press_keys(enter);
    ASSERT_TRUE(covers(deck, screen));
    EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() >= 1; }));
    gui::press_keys(leave);
    ASSERT_TRUE(inside(deck, screen));
    EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() == 0; }));
    // The page leaves after its window, and a request made before it is out is lost.
    ASSERT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));
  }
  // A window closed in full screen lets the screen saver go too.
  gui::press_keys("F11");
  ASSERT_TRUE(covers(deck, right_monitor));
  EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() == 1; }));
  access::close_window(host(), deck);
  EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() == 0; }));
}

// Blocking the network again ends the page's process while its page is full screen; the page
// that asked for it is gone, so the window leaves with it and the next page starts afresh.
TEST(Presenting, BlockingTheNetworkInFullScreenLeavesAWindowThatStillPresents) {
  gui::ScreenSaverStub screen_saver;
  ASSERT_TRUE(screen_saver.serving());
  const auto deck = deck_on_left("switch.html", full_screen_deck);
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  ASSERT_NO_FATAL_FAILURE(gui::focus(deck));
  // The switch reloads the page; its first script has run once the mark is gone.
  const auto switch_network = [&] {
    (void)access::evaluate(host(), deck, "window.marked = 1; return 1");
    access::activate_action(host(), "menu.network");
    return shows(deck, "window.marked", "undefined") && shows(deck, "window.unasked", "refused");
  };
  ASSERT_TRUE(switch_network());  // allowed
  for (const std::string way : {"page", "F11"}) {
    SCOPED_TRACE(way);
    gui::press_keys(way == "page" ? "f" : "F11");
    ASSERT_TRUE(covers(deck, left_monitor));
    if (way == "page") {
      ASSERT_TRUE(shows(deck, "!!document.fullscreenElement", "true"));
      EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() >= 1; }));
    }
    ASSERT_TRUE(switch_network());  // blocked: the page's process ends
    if (way == "page") {
      EXPECT_TRUE(inside(deck, left_monitor)) << "the page that asked is gone";
      EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() == 0; }));
    } else {
      EXPECT_TRUE(covers(deck, left_monitor)) << "the user's own full screen stays";
      gui::press_keys("Escape");
      EXPECT_TRUE(inside(deck, left_monitor));
    }
    // The new page goes into full screen and out again as any page does.
    gui::press_keys("f");
    EXPECT_TRUE(covers(deck, left_monitor));
    EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "true"));
    gui::press_keys("Escape");
    EXPECT_TRUE(inside(deck, left_monitor));
    EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));
    EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() == 0; }));
    ASSERT_TRUE(switch_network());  // allowed again for the next round
  }
  access::close_window(host(), deck);
}

// A page's process that dies (a crash, the system out of memory) takes its presenter windows
// along; the window leaves the full screen its page had, says what happened and starts again.
TEST(Presenting, ADeckWhosePageProcessDiesSaysSoAndStartsAgainFromTheBar) {
  gui::ScreenSaverStub screen_saver;
  ASSERT_TRUE(screen_saver.serving());
  const auto deck = deck_on_left("dies.html", full_screen_deck);
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  const auto notes = open_speaker_view(deck, "n");
  ASSERT_FALSE(notes.empty());
  gui::focus(deck);
  gui::press_keys("f");  // to the monitor without the notes
  ASSERT_TRUE(covers(deck, right_monitor));
  ASSERT_TRUE(shows(deck, "!!document.fullscreenElement", "true"));

  const int pid = gui::page_process_of(deck);
  ASSERT_GT(pid, 0) << "the page's process was not found";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(gui::wait_until([&] {
    return access::bar_text(host(), deck) == "This deck stopped working.";
  })) << access::bar_text(host(), deck).value_or("(no bar)");
  EXPECT_TRUE(inside(deck, right_monitor)) << "the window stayed full screen for a dead page";
  EXPECT_TRUE(gui::wait_until([&] { return !app().shell().window_exists(notes); }))
      << "the presenter window stayed, dead";

  // The bar's button starts the deck again, as Reload Deck does.
  ASSERT_TRUE(gui::wait_until([&] { return access::bar_button_takes_clicks(host(), deck); }));
  const auto window = access::x11_window(host(), deck);
  const auto point = access::bar_button_point(host(), deck);
  ASSERT_TRUE(window && point);
  gui::focus(deck);
  gui::xdotool(
      fmt::format("mousemove --window {} {} {} click 1", *window, point->first, point->second));
  EXPECT_TRUE(shows(deck, "window.unasked", "refused")) << "the deck did not start again";
  EXPECT_TRUE(gui::wait_until([&] { return !access::bar_text(host(), deck); }));
  // It presents again, and the screen saver is free once it stops.
  const auto presents_again = [&] {
    gui::focus(deck);
    gui::press_keys("f");
    EXPECT_TRUE(covers(deck, right_monitor)) << "the new page cannot go full screen";
    EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "true"));
    gui::press_keys("Escape");
    EXPECT_TRUE(inside(deck, right_monitor));
    EXPECT_TRUE(gui::wait_until([&] { return screen_saver.held() == 0; }))
        << screen_saver.held() << " inhibition(s) held";
  };
  presents_again();

  // A page stuck in a script while full screen: Reload Deck cannot take it out first.
  gui::press_keys("f");
  ASSERT_TRUE(covers(deck, right_monitor));
  ASSERT_TRUE(shows(deck, "!!document.fullscreenElement", "true"));
  (void)access::evaluate(host(), deck, "setTimeout(() => { for (;;) {} }, 10); return 1");
  ASSERT_TRUE(gui::wait_until([&] {
    gui::press_keys("a");
    return !app().shell().page_responsive(deck);
  })) << "the page never counted as stuck";
  gui::press_keys("ctrl+r");
  EXPECT_TRUE(shows(deck, "window.unasked", "refused")) << "the deck did not start again";
  EXPECT_TRUE(inside(deck, right_monitor));
  presents_again();
  access::close_window(host(), deck);
}

TEST(Presenting, ADeckThatSwallowsEveryKeyCannotKeepTheScreen) {
  const auto deck = deck_on_left("swallow.html", R"(<title>Keys</title>
<script>
  addEventListener("keydown", (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.key === "f") document.documentElement.requestFullscreen();
  }, true);
</script>)");
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  gui::focus(deck);
  for (const char* leave : {"Escape", "F11"}) {
    gui::press_keys("f");
    EXPECT_TRUE(covers(deck, left_monitor));
    gui::press_keys(leave);
    EXPECT_TRUE(inside(deck, left_monitor)) << leave << " left no page full screen";
    EXPECT_TRUE(shows(deck, "!!document.fullscreenElement", "false"));
    gui::press_keys("F11");
    EXPECT_TRUE(covers(deck, left_monitor));
    gui::press_keys(leave);
    EXPECT_TRUE(inside(deck, left_monitor)) << leave << " left no window full screen";
  }
  access::close_window(host(), deck);

  // Nor can a page that stops answering once it has the screen.
  const auto stuck = deck_on_left("stuck-full.html", R"(<title>Stuck</title>
<script>
  addEventListener("keydown", (event) => {
    if (event.key !== "f") return;
    document.documentElement.requestFullscreen();
    setTimeout(() => { for (;;) {} }, 1500);
  });
</script>)");
  ASSERT_FALSE(stuck.empty()) << "no deck window on the left monitor";
  gui::focus(stuck);
  gui::press_keys("f");
  EXPECT_TRUE(covers(stuck, left_monitor));
  std::this_thread::sleep_for(2500ms);
  gui::press_keys("Escape");
  EXPECT_TRUE(inside(stuck, left_monitor)) << "Escape left the screen to a stuck page";
  access::close_window(host(), stuck);
}

// Near the end: it unplugs the second monitor.
TEST(Presenting, TheSlidesGoToTheScreenWithoutThePresenterAndComeBackWhenItIsUnplugged) {
  const auto deck = deck_on_left("two.html", full_screen_deck);
  ASSERT_FALSE(deck.empty()) << "no deck window on the left monitor";
  const auto before = app().shell().window_labels();
  gui::focus(deck);
  gui::press_keys("n");  // the presenter window opens where it asks: on the left monitor
  const auto notes = new_presenter(before);
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(inside(notes, left_monitor));

  gui::focus(deck);
  gui::press_keys("f");
  EXPECT_TRUE(covers(deck, right_monitor)) << "the page's full screen went where the notes are";
  gui::press_keys("Escape");  // a window again, where the slides were
  EXPECT_TRUE(inside(deck, right_monitor));
  gui::press_keys("shift+F5");  // View › Present on Other Screen
  EXPECT_TRUE(covers(deck, right_monitor));

  ASSERT_EQ(std::system("xrandr --output DUMMY1 --off && xrandr >/dev/null"), 0);
  ASSERT_TRUE(gui::wait_until([] { return access::monitors(host()).size() == 1; }));
  EXPECT_TRUE(inside(deck, left_monitor)) << "the deck did not come back as a window";

  gui::focus(deck);
  gui::press_keys("shift+F5");  // one monitor: full screen where it is
  EXPECT_TRUE(covers(deck, left_monitor));
}

// The window manager's work area on a monitor, as GDK works it out: _NET_WORKAREA cut to the
// monitor.
Rect work_area_of(const Rect& monitor) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("xprop -root _NET_WORKAREA", "r"), pclose);
  std::string text(256, '\0');
  text.resize(pipe ? fread(text.data(), 1, text.size(), pipe.get()) : 0);
  std::smatch area;
  if (!std::regex_search(text, area, std::regex(R"((\d+), (\d+), (\d+), (\d+))"))) return monitor;
  const int x = std::max(monitor.x, std::stoi(area[1]));
  const int y = std::max(monitor.y, std::stoi(area[2]));
  const int right = std::min(monitor.x + monitor.width, std::stoi(area[1]) + std::stoi(area[3]));
  const int bottom = std::min(monitor.y + monitor.height, std::stoi(area[2]) + std::stoi(area[4]));
  return Rect{x, y, right - x, bottom - y};
}

// Last: it plugs the second monitor back in, smaller than the first. A new window is kept within
// the monitor it maps on anyway, the left one, so only a clamp to the deck's own shrinks this one.
TEST(Presenting, APresenterIsNoLargerThanItsDecksMonitor) {
  ASSERT_EQ(std::system("xrandr --newmode 1200x800 0 1200 1200 1200 1200 800 800 800 800 && "
                        "xrandr --addmode DUMMY1 1200x800 && xrandr --fb 3200x1000 --output DUMMY1 "
                        "--mode 1200x800 --pos 1600x0 && xrandr >/dev/null"),
            0);
  ASSERT_TRUE(gui::wait_until([] { return access::monitors(host()).size() == 2; }));
  const Rect small_monitor{1600, 0, 1200, 800};
  // Wider than its monitor, narrower than the screen: WebKit's own clamp to the screen lets it be.
  const auto deck = gui::open_deck_window(gui::write_file("wide.html", R"(<title>Wide</title>
<script>
  addEventListener("keydown", () =>
    window.open("about:blank", "wide", "width=1500,height=700"));
</script>)"));
  ASSERT_FALSE(deck.empty());
  access::move(host(), deck, 1700, 100);
  ASSERT_TRUE(gui::wait_until([&] {
    const auto rect = access::screen_rect(host(), deck);
    return rect && rect->x >= small_monitor.x;
  })) << "the deck is not on the small monitor";
  const auto before = app().shell().window_labels();
  gui::focus(deck);
  gui::press_keys("w");
  const auto wide = new_presenter(before);
  ASSERT_FALSE(wide.empty());
  // The height fits as asked, so once the window has it, it has its width too.
  ASSERT_TRUE(gui::wait_until([&] {
    const auto rect = access::screen_rect(host(), wide);
    return rect && rect->height == 700;
  })) << "the presenter never got the height it asked for";
  std::this_thread::sleep_for(500ms);
  const auto area = work_area_of(small_monitor);
  const auto rect = access::screen_rect(host(), wide).value_or(Rect{});
  EXPECT_TRUE(rect.width <= area.width && rect.height <= area.height)
      << "the presenter is at " << rect.x << "," << rect.y << " " << rect.width << "x"
      << rect.height << ", the deck's monitor's work area at " << area.x << "," << area.y << " "
      << area.width << "x" << area.height;
}

// WebKit's UI side finishes a page's full-screen change after the page's next frame, and took
// the whole program down when the deck's window had gone before it.
TEST(Presenting, ADeckWindowClosedAsItsPageChangesFullScreenGoesAndTakesNothingWithIt) {
  const auto html = R"(<title>Keys</title>
<script>
  addEventListener("keydown", (event) => {
    if (event.key === "f") document.documentElement.requestFullscreen();
  }, true);
</script>)";
  std::vector<std::string> closed;
  for (int i = 0; i < 10; ++i) {
    const auto deck = gui::open_deck_window(gui::write_file(fmt::format("closed{}.html", i), html));
    ASSERT_FALSE(deck.empty());
    gui::focus(deck);
    gui::press_keys("f");
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * (i % 4)));
    gui::press_keys(i % 2 ? "F11" : "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * (i % 3)));
    access::close_window(host(), deck);
    closed.push_back(deck);
  }
  // Each closed window goes, a moment later at most.
  EXPECT_TRUE(gui::wait_until(
      [&] {
        return std::none_of(closed.begin(), closed.end(),
                            [](const auto& label) { return app().shell().window_exists(label); });
      },
      5s));
  const auto next = gui::open_deck_window(gui::write_file("after-closed.html", html));
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(access::title(host(), next), "Keys");
  access::close_window(host(), next);
}

TEST(Presenting, APageThatKeepsChangingFullScreenCannotKeepItsClosedWindow) {
  // Every key the user presses takes it into full screen or out again.
  const auto deck = gui::open_deck_window(gui::write_file("fidget.html", R"(<title>Fidget</title>
<script>
  addEventListener("keydown", () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  }, true);
</script>)"));
  ASSERT_FALSE(deck.empty());
  gui::focus(deck);
  gui::press_keys("a");
  access::close_window(host(), deck);
  const auto closed = std::chrono::steady_clock::now();
  const auto open = [&] { return app().shell().window_exists(deck); };
  while (open() && std::chrono::steady_clock::now() - closed < 6s) {
    gui::press_keys("a");
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_FALSE(open()) << "the page kept its window for 6 s after the close";
}

}  // namespace
}  // namespace oxmira
