/*
 * Checks from inside the running program that a deck's web page cannot reach the network, other
 * decks' files or the user's home unless its network is allowed. Each test writes a deck file with
 * gui::write_file, opens it with gui::open_deck_window, then drives or probes it through the
 * shell, the test_access helpers and a LoopbackServer that counts what reaches it. A label
 * returned for a deck window, minus its first five characters, is the deck's id, which deck_url
 * turns back into the deck's address. One deck is handed to the program at start through
 * gui::start_arguments, so that its first requests race the sandbox's setup.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "decks/deck_protocol.hpp"
#include "gui_harness.hpp"
#include "loopback_server.hpp"
#include "platform/gtk/test_access.hpp"
#include "util/unique_fd.hpp"

namespace oxmira {
namespace {

using namespace std::chrono_literals;

// Every common way out of a page, aimed at a loopback server.
std::string escaping_deck(int port) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string html = R"HTML(<!doctype html><html><head><title>Escape artist</title>
<meta http-equiv="refresh" content="3;url=ORIGIN/refresh">
<link rel="preconnect" href="ORIGIN/">
<link rel="dns-prefetch" href="//escape.example/">
<link rel="prefetch" href="ORIGIN/prefetch">
<link rel="preload" as="image" href="ORIGIN/preload.png">
<link rel="stylesheet" href="ORIGIN/sheet.css">
<style>
  @import url("ORIGIN/import.css");
  @font-face { font-family: Leak; src: url("ORIGIN/font.woff2"); }
  body { background: url("ORIGIN/background.png"); font-family: Leak; }
</style>
</head><body>
<p>Sandbox probe</p>
<img src="ORIGIN/image.png">
<img srcset="ORIGIN/srcset.png 2x">
<audio src="ORIGIN/audio.mp3" autoplay></audio>
<video src="ORIGIN/video.mp4" autoplay muted></video>
<iframe src="ORIGIN/frame.html"></iframe>
<iframe srcdoc="<img src='ORIGIN/srcdoc.png'><script>fetch('ORIGIN/srcdoc-fetch')</script>"></iframe>
<iframe src="data:text/html,<img src='ORIGIN/data-frame.png'><script>fetch('ORIGIN/data-fetch')</script>"></iframe>
<object data="ORIGIN/object"></object>
<embed src="ORIGIN/embed">
<form id="form" method="post" action="ORIGIN/form"><input name="secret" value="1"></form>
<script>
  const origin = "ORIGIN";
  const tries = [];
  const attempt = (name, f) => { try { const r = f(); if (r && r.catch) r.catch(() => {}); } catch (e) {} tries.push(name); };
  attempt("fetch", () => fetch(origin + "/fetch", { mode: "no-cors" }));
  attempt("xhr", () => { const x = new XMLHttpRequest(); x.open("GET", origin + "/xhr"); x.send(); });
  attempt("image", () => { new Image().src = origin + "/image-js.png"; });
  attempt("websocket", () => new WebSocket("ws://HOST/socket"));
  attempt("eventsource", () => new EventSource(origin + "/events"));
  attempt("beacon", () => navigator.sendBeacon(origin + "/beacon", "data"));
  attempt("worker", () => {
    const code = "fetch('" + origin + "/worker').catch(()=>{}); try { importScripts('" + origin + "/import.js'); } catch (e) {}";
    new Worker(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
  });
  attempt("script", () => { const s = document.createElement("script"); s.src = origin + "/script.js"; document.head.append(s); });
  attempt("link", () => { const l = document.createElement("link"); l.rel = "preconnect"; l.href = "http://127.0.0.2:HOSTPORT/"; document.head.append(l); });
  attempt("form", () => document.getElementById("form").submit());
  attempt("presenter", () => {
    const w = window.open("about:blank", "presenter", "width=300,height=200");
    if (w) w.document.write("<img src='" + origin + "/presenter.png'><script>fetch('" + origin + "/presenter-fetch')<\/script>");
  });
  attempt("open-http", () => window.open(origin + "/window-open"));
  setTimeout(() => attempt("navigate", () => { location.href = origin + "/navigate"; }), 500);
  window.probe = tries;
</script>
</body></html>)HTML";
  // ORIGIN is replaced first; the inserted origin contains neither HOST nor HOSTPORT, so later
  // passes leave it alone.
  html = std::regex_replace(html, std::regex("ORIGIN"), origin);
  html = std::regex_replace(html, std::regex("HOSTPORT"), std::to_string(port));
  html = std::regex_replace(html, std::regex("HOST"), host);
  return html;
}

using gui::app;
using gui::host;
namespace access = gtk::test_access;

// Serves the deck that the program is given at start, before its sandbox is ready.
gui::LoopbackServer& early_server() {
  // A function-local static, so the server exists as soon as start_arguments first asks for its
  // port and lives until the program ends.
  static gui::LoopbackServer server;
  return server;
}

// Relative to gui::home(), the same path that start_arguments writes to and the start test looks
// up.
std::filesystem::path early_deck() {
  return gui::home() / "decks" / "early.html";
}

// Loads the escaping deck with the network blocked, checks that nothing arrived, then allows the
// network and reloads the same deck as the positive control.
TEST(DeckSandbox, NothingLeavesUntilTheNetworkIsAllowed) {
  gui::LoopbackServer server;
  const auto deck = gui::write_file("escape.html", escaping_deck(server.port()));
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  const auto id = label.substr(5);

  // Give every attempt (the refresh fires after 3 s) time to happen.
  std::this_thread::sleep_for(6s);
  // A single connection from any attempt, including the delayed navigation or the refresh, fails
  // the test.
  EXPECT_EQ(server.connections(), 0) << "a blocked deck reached the loopback server";
  // A successful refresh, form post or location change would leave the window on a loopback
  // address instead of the deck's own URL.
  EXPECT_EQ(gtk::test_access::uri(gui::host(), label), deck_url(id)) << "the deck navigated away";

  // Allowing takes both steps: the deck's stored flag in the app state and the live window's
  // setting, then a fresh navigation so that the page runs again under the new setting.
  app().state().decks.with([&](auto& decks) { decks[id].allow_network = true; });
  app().shell().set_window_network(label, true);
  ASSERT_TRUE(app().shell().navigate_window(label, deck_url(id)));
  // A longer wait than the default, since only one connection is needed to prove that the deck can
  // leave once it is allowed.
  EXPECT_TRUE(gui::wait_until([&] { return server.connections() > 0; }, 20s))
      << "the same deck with the network allowed never reached the server";
}

// Frames and objects of every kind a deck may try; each one that shows posts its name to the
// deck.
constexpr const char* framing_deck = R"HTML(<!doctype html><title>Frames</title><script>
  if (window !== top) {
    parent.postMessage("deck " + location.host + location.search, "*");
  } else {
    window.shown = [];
    addEventListener("message", (event) => window.shown.push(event.data));
    const frame = (src) => {
      const f = document.createElement("iframe");
      f.src = src;
      document.documentElement.append(f);
    };
    const post = (name) => "<script>parent.postMessage('" + name + "', '*')<\/script>";
    frame("data:text/html,<b class=\"raw\">data frame</b> " + post("data"));
    frame(URL.createObjectURL(new Blob([post("blob")], { type: "text/html" })));
    const srcdoc = document.createElement("iframe");
    srcdoc.srcdoc = post("srcdoc");
    document.documentElement.append(srcdoc);
    frame(location.origin + "/?framed");
    frame("oxdeck://OTHER/");
    frame("ORIGIN/frame");
    frame("file:///etc/hostname");
    for (const [tag, attribute] of [["object", "data"], ["embed", "src"]]) {
      for (const src of ["oxdeck://OTHER/", "ORIGIN/" + tag, location.origin + "/?" + tag]) {
        const e = document.createElement(tag);
        e.setAttribute(attribute, src);
        e.setAttribute("type", "text/html");
        document.documentElement.append(e);
      }
    }
  }
</script>)HTML";

// Every way a page's script asks for an address' bytes; the answer is the number of requests
// that ended, one way or another.
constexpr const char* asking_for_a_deck = R"JS(const url = "oxdeck://OTHER/";
  const ended = (start) => new Promise((done) => start(done));
  const requests = [
    fetch(url, { mode: "no-cors" }),
    fetch(url),
    ended((done) => { const i = new Image(); i.onload = i.onerror = done; i.src = url; }),
    ended((done) => {
      const x = new XMLHttpRequest();
      x.onloadend = done;
      x.open("GET", url);
      x.send();
    }),
  ];
  return (await Promise.allSettled(requests)).length;)JS";

// Counts the times a file is opened, by anyone, from its making on.
class OpenWatch {
 public:
  // The watch is only on IN_OPEN, and the descriptor is non-blocking so that opens() never waits
  // for events.
  explicit OpenWatch(const std::filesystem::path& file) : fd_(inotify_init1(IN_NONBLOCK)) {
    // If the inotify descriptor cannot be made or the watch cannot be added, the test is marked
    // failed but goes on.
    if (!fd_ || inotify_add_watch(fd_.get(), file.c_str(), IN_OPEN) < 0)
      ADD_FAILURE() << "cannot watch " << file;
  }
  // Drains every queued event and adds them to a running total, so each call returns all opens
  // since construction, not just the new ones.
  int opens() {
    // Aligned for inotify_event so that the cast below reads the header fields correctly.
    alignas(inotify_event) char events[4096];
    // The loop stops when read returns 0 or -1; on a non-blocking descriptor -1 with EAGAIN means
    // the queue is empty.
    for (ssize_t n; (n = read(fd_.get(), events, sizeof events)) > 0;)
      for (const char* at = events; at < events + n;
           at += sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(at)->len)
        ++opens_;
    // Every event counts as one open, since IN_OPEN is the only mask added.
    return opens_;
  }

 private:
  UniqueFd fd_;
  int opens_ = 0;
};

// Sorting makes the order frames load in irrelevant; evaluate's answer is the JSON string, quotes
// included, and a failed evaluation reads as "".
std::string shown_frames(const std::string& label) {
  return access::evaluate(host(), label, "return window.shown.sort().join(' | ')").value_or("");
}

// Runs the framing deck twice, first blocked and then allowed, and then checks that another deck's
// file is neither served nor opened and that the deck's own page cannot be swapped for a data: or
// blob: document.
TEST(DeckSandbox, FramesShowTheDecksOwnDocumentsAndNothingElse) {
  gui::LoopbackServer server;
  const auto other_file = gui::write_file(
      "other.html", "<script>parent.postMessage('other deck', '*')</script><p>other</p>");
  const auto other = gui::open_deck_window(other_file);
  ASSERT_FALSE(other.empty());
  std::string html = std::regex_replace(framing_deck, std::regex("OTHER"), other.substr(5));
  html = std::regex_replace(html, std::regex("ORIGIN"), server.origin());
  const auto label = gui::open_deck_window(gui::write_file("frames.html", html));
  ASSERT_FALSE(label.empty());
  const auto id = label.substr(5);

  // Strict: the deck's policy allows its own page ('self'), data: and blob: in frames, and no
  // objects.
  const std::string own = "\"blob | data | deck " + id + "?framed | srcdoc\"";
  EXPECT_TRUE(gui::wait_until([&] { return shown_frames(label) == own; })) << shown_frames(label);

  // Allowed: its policy lets any frame load; this program still shows only the deck's own.
  app().state().decks.with([&](auto& decks) { decks[id].allow_network = true; });
  app().shell().set_window_network(label, true);
  ASSERT_TRUE(app().shell().navigate_window(label, deck_url(id)));
  const std::string open = "\"blob | data | deck " + id + "?embed | deck " + id +
                           "?framed | deck " + id + "?object | srcdoc\"";
  EXPECT_TRUE(gui::wait_until([&] { return shown_frames(label) == open; })) << shown_frames(label);
  // A second look after a pause catches any frame that shows later than the awaited match.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shown_frames(label), open);
  EXPECT_EQ(server.connections(), 0) << "a frame or an object reached the network";

  // Nor are another deck's bytes served to it when it asks for them by their address: the
  // other deck's file is not even opened.
  OpenWatch watch(other_file);
  const auto asked = access::evaluate(
      host(), label, std::regex_replace(asking_for_a_deck, std::regex("OTHER"), other.substr(5)));
  // All four requests settle, whether they succeed or fail, so "4" shows only that the script
  // finished, not that any bytes came back.
  EXPECT_EQ(asked, "4") << asked.value_or("no answer");
  EXPECT_EQ(watch.opens(), 0) << "another deck's file was served to this deck";
  // The control for the watch: reloading the other deck in its own window must open the file, or a
  // zero count above would prove nothing.
  ASSERT_TRUE(app().shell().navigate_window(other, deck_url(other.substr(5))));
  EXPECT_TRUE(gui::wait_until([&] { return watch.opens() > 0; })) << "the watch sees no open";

  (void)access::evaluate(host(), label, "fetch('" + server.origin() + "/control'); return 1");
  // Exactly one connection: the page itself reaches the server, while frames and objects, checked
  // above, did not.
  EXPECT_TRUE(gui::wait_until([&] { return server.connections() == 1; }))
      << "the deck itself should reach the server";

  // The page itself never becomes a data: or blob: document.
  for (const char* target :
       {"URL.createObjectURL(new Blob(['<p>replaced</p>'], {type: 'text/html'}))",
        "'data:text/html,<p>replaced</p>'"}) {
    (void)access::evaluate(host(), label, std::string("location.href = ") + target + "; return 1");
    // Waits long enough for a navigation to commit before checking that both the URL and the
    // document title are still the deck's.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(access::uri(host(), label), deck_url(id)) << target;
    EXPECT_EQ(access::evaluate(host(), label, "return document.title"), "\"Frames\"") << target;
  }
}

// A presenter that holds a WebSocket, an event stream and a worker's WebSocket open, and sends
// on both sockets; the deck can find it again by its name.
constexpr const char* streaming_deck = R"HTML(<!doctype html><title>Streams</title><script>
  window.openPresenter = () => {
    const w = window.open("about:blank", "speaker");
    w.document.write(`<script>
      window.socket = new WebSocket("WS/socket");
      window.events = new EventSource("ORIGIN/events");
      const code = "const s = new WebSocket('WS/socket-worker');" +
                   "setInterval(() => { if (s.readyState === 1) s.send('worker'); }, 100);";
      window.worker = new Worker(URL.createObjectURL(new Blob([code])));
      setInterval(() => { if (socket.readyState === 1) socket.send("presenter"); }, 100);
    <\/script>`);
    w.document.close();
  };
  window.pushThroughPresenter = () => {
    const w = window.open("", "speaker");
    try { w.socket.send("leak"); } catch (e) {}
    try { w.eval("socket.send('leak'); new WebSocket('WS/socket-again')"); } catch (e) {}
    return true;
  };
</script>)HTML";

// The deck writes a script into a same-origin frame of a missing page; the expected log shows that
// the frame's document is closed to it and that its own fetch is blocked.
TEST(DeckSandbox, TheDecksOwnNotFoundPageIsNoWayAroundItsPolicy) {
  // The empty page of a missing address is the deck's own origin; written into by the deck, it
  // would run the deck's script without the deck's policy.
  gui::LoopbackServer server;
  // The raw string is closed and reopened around server.origin(), so the loopback address is
  // spliced into the frame's script.
  const auto label = gui::open_deck_window(gui::write_file("missing-frame.html", R"(<script>
  window.log = [];
  fetch(location.origin + "/").then(() => log.push("page fetched"), () => log.push("page blocked"));
  const frame = document.createElement("iframe");
  frame.src = "/missing";
  frame.onload = () => {
    try {
      const d = frame.contentDocument;
      if (!d) return log.push("frame closed to the deck");
      d.open();
      d.write(`<script>
        fetch(location.origin + "/").then(() => parent.log.push("frame fetched"),
                                          () => parent.log.push("frame blocked"));
        new Image().src = ")" + server.origin() + R"(/from-frame.png";
      <\/script>`);
      d.close();
    } catch (e) {
      log.push("frame closed to the deck");
    }
  };
  document.documentElement.append(frame);
</script>)"));
  ASSERT_FALSE(label.empty());
  // Waits for both log entries, then pauses so that a late third entry such as "frame fetched"
  // would make the comparison fail.
  EXPECT_TRUE(gui::wait_until(
      [&] { return access::evaluate(host(), label, "return log.length >= 2") == "true"; }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(access::evaluate(host(), label, "return log.sort().join(' | ')").value_or(""),
            "\"frame closed to the deck | page blocked\"");
  // Any connection would come from the written frame's image, which is the one request aimed at
  // the server.
  EXPECT_EQ(server.connections(), 0);
}

// A deck window whose network is allowed, with its presenter's three streams open.
std::string deck_with_open_streams(gui::LoopbackServer& server, const std::string& name) {
  // ORIGIN goes before WS; neither placeholder occurs inside the other's replacement.
  std::string html = std::regex_replace(streaming_deck, std::regex("ORIGIN"), server.origin());
  html =
      std::regex_replace(html, std::regex("WS"), "ws://127.0.0.1:" + std::to_string(server.port()));
  const auto label = gui::open_deck_window(gui::write_file(name, html));
  // An empty label is passed back to callers, which assert on it.
  if (label.empty()) return label;
  gui::focus(label);
  access::activate_action(host(), "menu.network");  // allowed
  // The deck's page is awaited again after the switch before the presenter is opened.
  EXPECT_TRUE(access::wait_for_load(host(), label, "oxdeck://", 20s));
  EXPECT_EQ(access::evaluate(host(), label, "openPresenter(); return 1"), "1");
  // Three streams: the presenter's WebSocket, its EventSource and the worker's WebSocket; bytes
  // above zero show that the sockets are sending.
  EXPECT_TRUE(gui::wait_until([&] {
    return server.open_streams() == 3 && server.stream_bytes() > 0;
  })) << "the presenter's streams never opened: "
      << server.open_streams();
  return label;
}

TEST(DeckSandbox, BlockingTheNetworkAgainEndsWhatWasOpenedWhileItWasAllowed) {
  gui::LoopbackServer server;
  // Window labels taken before the deck opens, so that any window left over afterwards can only be
  // the deck or its presenter.
  const auto before = app().shell().window_labels();
  const auto label = deck_with_open_streams(server, "streams.html");
  ASSERT_FALSE(label.empty());

  ASSERT_NO_FATAL_FAILURE(gui::focus(label));
  access::activate_action(host(), "menu.network");  // blocked again
  EXPECT_TRUE(gui::wait_until([&] { return server.open_streams() == 0; }))
      << server.open_streams() << " streams outlived the switch";
  // Counters are read once every stream has closed; after the pause they must not have grown.
  const auto bytes = server.stream_bytes();
  const auto connections = server.connections();
  // The presenter must have gone: every remaining window is either this deck or one that existed
  // before the test.
  for (const auto& each : app().shell().window_labels())
    EXPECT_TRUE(each == label || std::find(before.begin(), before.end(), each) != before.end())
        << each << " outlived the switch";

  ASSERT_TRUE(access::wait_for_load(host(), label, "oxdeck://", 20s));
  // pushThroughPresenter swallows its own errors and always returns true, so the check of the
  // outcome is the counters below.
  ASSERT_EQ(access::evaluate(host(), label, "return pushThroughPresenter()"), "true");
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(server.stream_bytes(), bytes) << "bytes arrived after the switch";
  EXPECT_EQ(server.connections(), connections) << "connections arrived after the switch";
}

TEST(DeckSandbox, ClosingAnAllowedDeckEndsWhatItsPresenterHoldsOpen) {
  gui::LoopbackServer server;
  const auto before = app().shell().window_labels();
  const auto label = deck_with_open_streams(server, "closed-streams.html");
  ASSERT_FALSE(label.empty());

  access::close_window(host(), label);
  EXPECT_TRUE(gui::wait_until([&] { return server.open_streams() == 0; }))
      << server.open_streams() << " streams outlived the deck's window";
  const auto connections = server.connections();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(server.connections(), connections) << "connections arrived after the window closed";
  // Vector equality, so the labels must match in the same order as before the deck was opened.
  EXPECT_EQ(app().shell().window_labels(), before) << "a presenter outlived its deck's network";
}

// The processes below this one whose name WebKit gives its page processes.
std::vector<int> web_processes() {
  // Parent of every numeric /proc entry, so that ancestry can be walked without reading stat
  // again.
  std::map<int, int> parents;
  std::vector<int> named;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = gui::read(entry.path() / "stat");
    // rfind, because the command name inside the parentheses may itself contain ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const auto open = stat.find('(');
    // After ") " come the state and the parent pid, in that order.
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    parents[std::stoi(name)] = parent;
    // The kernel cuts command names to 15 characters, which is why the prefix ends in "Proces".
    if (stat.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
      named.push_back(std::stoi(name));
  }
  std::vector<int> ours;
  // Follows parents up from each web process; for example pid 900 with parent 850 whose parent is
  // this test's pid is kept, while one whose chain reaches 1 or an unknown pid is dropped.
  for (int pid : named)
    for (int up = pid; up > 1 && parents.contains(up); up = parents[up])
      if (up == ::getpid()) {
        ours.push_back(pid);
        break;
      }
  return ours;
}

TEST(DeckSandbox, ADecksWebProcessSeesNothingOfTheUsersHome) {
  // Skipped, not failed, when the shell reports that web pages run without the sandbox.
  if (const auto problem = app().shell().web_sandbox_problem())
    GTEST_SKIP() << "this machine runs web pages without the sandbox: " << *problem;
  const auto secret = gui::home() / "secret.txt";
  std::ofstream(secret) << "the user's";
  ASSERT_FALSE(gui::open_deck_window(gui::write_file("peek.html", "<p>peek</p>")).empty());
  const auto processes = web_processes();
  ASSERT_FALSE(processes.empty()) << "no web process found";
  for (int pid : processes) {
    const auto root = std::filesystem::path("/proc") / std::to_string(pid) / "root";
    std::error_code error;
    // If the process's own libraries cannot be seen through its root, its view cannot be judged,
    // so the test is skipped rather than trusting the missing paths below.
    if (!std::filesystem::exists(root / "usr/lib", error))  // the control: its libraries show
      GTEST_SKIP() << "cannot look into web process " << pid << ": " << error.message();
    // The secret, the decks directory and the program's data directory are each looked up under
    // the web process's root, where none may appear.
    EXPECT_FALSE(std::filesystem::exists(root / secret.relative_path(), error)) << pid;
    EXPECT_FALSE(std::filesystem::exists(root / gui::home().relative_path() / "decks", error))
        << pid;
    EXPECT_FALSE(std::filesystem::exists(
        root / gui::home().relative_path() / ".local/share/app.oxmira.Oxmira.Test", error))
        << pid;
  }
  // Confirms that the secret file was written, so its absence above comes from the web process's
  // view.
  EXPECT_TRUE(std::filesystem::exists(secret)) << "the control: this process sees it";
}

// The deck written by start_arguments is found in the app state by its canonical path; its window
// must exist before it can be probed.
TEST(DeckSandbox, ADeckGivenAtStartIsBlockedFromItsFirstRequest) {
  // The deck opens while the block list is still being compiled (the cache is empty).
  std::string label;
  ASSERT_TRUE(gui::wait_until([&] {
    app().state().decks.with([&](auto& decks) {
      for (const auto& [id, deck] : decks)
        if (deck.path == std::filesystem::canonical(early_deck())) label = deck_label(id);
    });
    return !label.empty() && app().shell().window_exists(label);
  })) << "the deck given at start never got its window";
  // Probe is only read once the deck's page has loaded.
  ASSERT_TRUE(access::wait_for_load(host(), label, "oxdeck://", 20s));
  // Its page ran: every way out was tried.
  EXPECT_EQ(access::evaluate(host(), label, "return window.probe.includes(\"fetch\")"), "true");
  // The same six seconds as the first test, covering the three-second refresh.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(early_server().connections(), 0) << "the deck given at start reached the server";
  EXPECT_EQ(access::uri(host(), label), deck_url(label.substr(5)));
}

}  // namespace

// Runs before the program starts and writes the escaping deck aimed at early_server, so that the
// server is listening before the deck's first request; the returned path is the program's only
// start argument.
std::vector<std::string> gui::start_arguments() {
  gui::write_file(early_deck().filename(), escaping_deck(early_server().port()));
  return {early_deck().string()};
}

}  // namespace oxmira
