#include <signal.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "decks/deck_protocol.hpp"
#include "gui_harness.hpp"
#include "loopback_server.hpp"
#include "page_process.hpp"
#include "platform/gtk/test_access.hpp"

// Live reload, the blocked-request bar and Export as PDF in the real program.
namespace oxmira {
namespace {

using namespace std::chrono_literals;
using gui::app;
using gui::host;
namespace access = gtk::test_access;
using gui::focus;
using gui::xdotool;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

std::string eval(const std::string& label, const std::string& script) {
  return access::evaluate(host(), label, script).value_or("<no answer>");
}

std::vector<std::string> blocked_log_lines() {
  std::vector<std::string> lines;
  std::istringstream in(
      gui::read(gui::home() / ".local/state" / "app.oxmira.Oxmira.Test" / "oxmira.log"));
  for (std::string line; std::getline(in, line);)
    if (const auto space = line.find(' '); line.compare(space + 1, 8, "blocked ") == 0)
      lines.push_back(line.substr(space + 1));
  return lines;
}

// A deck that counts its own loads across reloads.
std::string counting_deck(const std::string& text, const std::string& extra = "") {
  return "<!doctype html><title>Live</title><p id=text>" + text +
         "</p><script>sessionStorage.loads = (+sessionStorage.loads || 0) + 1;</script>" + extra;
}

int loads(const std::string& label) {
  return std::atoi(eval(label, "return sessionStorage.loads").c_str() + 1);
}

std::string shown(const std::string& label) {
  return eval(label, "return document.getElementById('text').textContent");
}

// A save heard while another load of the deck is on its way (Ctrl+R as the editor saves, on a
// page that moved with pushState): the window ends on the deck, not blank on the old address.
TEST(LiveReload, AReloadWhileTheDeckIsLoadingAgainEndsOnTheDeck) {
  const auto label = gui::open_deck_window(gui::write_file("racing.html", counting_deck("deck")));
  ASSERT_FALSE(label.empty());
  const auto url = deck_url(label.substr(5));
  eval(label, "history.pushState({}, '', 'elsewhere?x=1'); return 1");
  ASSERT_TRUE(gui::wait_until([&] { return access::uri(host(), label) == url + "elsewhere?x=1"; }));
  ASSERT_TRUE(app().shell().navigate_window(label, url));
  ASSERT_TRUE(app().shell().reload_window(label, url));
  EXPECT_TRUE(gui::wait_until([&] {
    return access::uri(host(), label) == url && access::is_loading(host(), label) == false;
  })) << "the window ended at "
      << access::uri(host(), label).value_or("?");
  EXPECT_EQ(shown(label), "\"deck\"");
  EXPECT_EQ(loads(label), 2);
}

TEST(LiveReload, SavesReloadTheDeckKeepingItsFragmentAndABurstReloadsOnce) {
  const auto deck = gui::write_file("live.html", counting_deck("one"));
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  ASSERT_EQ(loads(label), 1);
  eval(label, "location.hash = '#/3'; return 1");

  // Saved in place.
  gui::write_file("live.html", counting_deck("two"));
  ASSERT_TRUE(gui::wait_until([&] { return shown(label) == "\"two\""; }));
  EXPECT_EQ(loads(label), 2);
  EXPECT_EQ(eval(label, "return location.hash"), "\"#/3\"");
  EXPECT_EQ(access::uri(host(), label), deck_url(label.substr(5)) + "#/3");

  // Saved the way many editors do: a new file renamed over the old one.
  const auto temp = deck.parent_path() / ".live.html.swp";
  std::ofstream(temp) << counting_deck("three");
  std::filesystem::rename(temp, deck);
  ASSERT_TRUE(gui::wait_until([&] { return shown(label) == "\"three\""; }));
  EXPECT_EQ(loads(label), 3);

  // A burst of writes: one reload, of the last content.
  for (int i = 0; i < 20; ++i) std::ofstream(deck) << counting_deck(fmt::format("burst {}", i));
  ASSERT_TRUE(gui::wait_until([&] { return shown(label) == "\"burst 19\""; }));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(loads(label), 4);

  // Gone, then back under the same name: the watch goes on.
  std::filesystem::remove(deck);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shown(label), "\"burst 19\"");
  gui::write_file("live.html", counting_deck("back"));
  EXPECT_TRUE(gui::wait_until([&] { return shown(label) == "\"back\""; }));

  // A new title goes to the window as well.
  EXPECT_EQ(access::title(host(), label), "Live");
  gui::write_file("live.html", "<!doctype html><title>Renamed</title><p id=text>renamed</p>");
  EXPECT_TRUE(gui::wait_until([&] { return access::title(host(), label) == "Renamed"; }))
      << access::title(host(), label).value_or("(no window)");
}

TEST(LiveReload, WaitsWhileTheDeckShowsAScriptDialog) {
  const auto deck = gui::write_file(
      "dialog.html",
      counting_deck("asking",
                    "<script>onload = () => setTimeout(() => alert('hold on'), 100)</script>"));
  const auto label = gui::open_deck_window(deck);
  ASSERT_FALSE(label.empty());
  auto asking = [&] {
    const auto texts = access::page_widget_texts(host(), label);
    return std::find(texts.begin(), texts.end(), "hold on") != texts.end();
  };
  ASSERT_TRUE(gui::wait_until(asking));
  gui::write_file("dialog.html", counting_deck("answered"));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(asking()) << "the deck reloaded under an open dialog";
  EXPECT_FALSE(access::is_loading(host(), label)) << "the deck reloaded under an open dialog";

  // The user answers it, and the save that waited shows.
  focus(label);
  gui::press_keys("Return");
  EXPECT_TRUE(gui::wait_until([&] { return !asking(); }));
  EXPECT_TRUE(gui::wait_until([&] { return shown(label) == "\"answered\""; }));
  EXPECT_EQ(loads(label), 2);
}

std::string reaching_deck(int port, const std::string& title, const std::string& script) {
  return fmt::format(R"(<!doctype html><title>{0}</title>
<style>@font-face {{ font-family: Remote; src: url(http://127.0.0.1:{1}/font.woff2); }}
body {{ font-family: Remote, sans-serif; }}</style>
<p>Remote font and image</p><img src="http://127.0.0.1:{1}/image.png">
<script>{2}</script>)",
                     title, port, script);
}

// Lengthens the bar button's pause for one test, so that a click can be sure to land in it.
struct LongBarButtonPause {
  LongBarButtonPause() { access::set_bar_button_pause(host(), 6s); }
  ~LongBarButtonPause() { access::set_bar_button_pause(host(), 1s); }
};

TEST(BlockedBar, NamesTheSitesTheSandboxBlockedAndItsButtonAllowsThem) {
  gui::LoopbackServer server;
  const LongBarButtonPause pause;
  const auto plain = gui::open_deck_window(gui::write_file("plain.html", "<p>nothing to reach"));
  ASSERT_FALSE(plain.empty());
  const auto full_height = eval(plain, "return innerHeight");

  const auto label = gui::open_deck_window(
      gui::write_file("reach.html", reaching_deck(server.port(), "Reach", "")));
  ASSERT_FALSE(label.empty());
  EXPECT_TRUE(gui::wait_until([&] {
    return access::bar_text(host(), label) == "This deck tried to reach 1 site(s): 127.0.0.1";
  })) << access::bar_text(host(), label).value_or("(no bar)");
  EXPECT_TRUE(access::bar_buttons_have_names(host(), label)) << "a screen reader hears no name";
  EXPECT_TRUE(gui::wait_until([] {
    const auto lines = blocked_log_lines();
    return !lines.empty() && lines.back() == "blocked 2 request(s) in \"Reach\": 127.0.0.1";
  })) << (blocked_log_lines().empty() ? "(no line)" : blocked_log_lines().back());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_NE(eval(label, "return innerHeight"), full_height);

  // A click in the first moments after the window came forward (or the bar came up, pushing the
  // page down under the pointer) was maybe meant for the page: it does nothing.
  const auto window = access::x11_window(host(), label);
  const auto point = access::bar_button_point(host(), label);
  ASSERT_TRUE(window && point);
  focus(plain);  // brought forward again just now, however long the checks above took
  focus(label);
  const auto click =
      fmt::format("mousemove --window {} {} {} click 1", *window, point->first, point->second);
  EXPECT_FALSE(access::bar_button_takes_clicks(host(), label));
  xdotool(click);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server.connections(), 0) << "a click as the window came forward allowed the network";
  EXPECT_EQ(access::action_state(host(), "menu.network"), false);

  // The button, clicked as a user does once it stood still, opens the network for this deck.
  ASSERT_TRUE(gui::wait_until([&] { return access::bar_button_takes_clicks(host(), label); }));
  xdotool(click);
  EXPECT_TRUE(gui::wait_until([&] { return server.connections() > 0; }))
      << "the bar's button did not allow the network";
  EXPECT_TRUE(gui::wait_until([&] { return !access::bar_text(host(), label); }));
  EXPECT_TRUE(gui::wait_until([&] { return eval(label, "return innerHeight") == full_height; }))
      << "the hidden bar still takes room from the page";
  EXPECT_EQ(access::action_state(host(), "menu.network"), true);
}

TEST(BlockedBar, CountsNothingADeckForgesOrPosts) {
  gui::LoopbackServer server;
  const std::string forge = fmt::format(R"(
    document.dispatchEvent(new SecurityPolicyViolationEvent("securitypolicyviolation", {{
      blockedURI: "https://forged.example/x", violatedDirective: "img-src",
      effectiveDirective: "img-src", originalPolicy: "", disposition: "enforce", statusCode: 0 }}));
    let posted = "no channel";
    try {{ window.webkit.messageHandlers.oxmiraBlocked.postMessage("posted.example"); posted = "posted"; }}
    catch (e) {{}}
    document.title = posted;
    setTimeout(() => {{ new Image().src = "http://127.0.0.1:{}/late.png"; }}, 300);)",
                                        server.port());
  const auto label = gui::open_deck_window(
      gui::write_file("forger.html", "<title>Forger</title><script>" + forge + "</script>"));
  ASSERT_FALSE(label.empty());
  EXPECT_TRUE(gui::wait_until([&] {
    return access::bar_text(host(), label) == "This deck tried to reach 1 site(s): 127.0.0.1";
  })) << access::bar_text(host(), label).value_or("(no bar)");
  EXPECT_EQ(eval(label, "return document.title"), "\"no channel\"");
  EXPECT_EQ(eval(label, "return typeof window.webkit?.messageHandlers?.oxmiraBlocked"),
            "\"undefined\"");
  EXPECT_TRUE(gui::wait_until([] {
    const auto lines = blocked_log_lines();
    return !lines.empty() && lines.back() == "blocked 1 request(s) in \"Forger\": 127.0.0.1";
  })) << (blocked_log_lines().empty() ? "(no line)" : blocked_log_lines().back());
}

// One colour per slide, so that a rendered page shows whether its slide fills it exactly.
constexpr std::array<std::array<int, 3>, 4> slide_colours{
    {{200, 30, 30}, {30, 150, 30}, {30, 30, 200}, {200, 150, 30}}};

// Four slides, one to a sheet by the deck's own print styles, and a print-only picture that
// would come from the network. The slides take their width from the page, so they fill a sheet
// only when the deck is laid out as wide as its @page rule says.
std::string printable_deck(int port) {
  std::string slides;
  for (std::size_t i = 0; i < slide_colours.size(); ++i) {
    const auto& [r, g, b] = slide_colours[i];
    slides += fmt::format("<section style='background: rgb({},{},{})'><h1>Slide {}</h1></section>",
                          r, g, b, std::array{"one", "two", "three", "four"}[i]);
  }
  return fmt::format(R"(<!doctype html><title>Print me</title><style>
@page {{ size: 800px 450px; margin: 0; }}
body {{ margin: 0; }}
section {{ display: flow-root; height: 450px; break-after: page; print-color-adjust: exact; }}
section:last-child {{ break-after: auto; }}
@media screen {{ section {{ display: none; }} section:first-child {{ display: flow-root; }} }}
@media print {{ body {{ background: url(http://127.0.0.1:{}/print.png); }} }}
</style>{})",
                     port, slides);
}

// The colours near the four corners of a page rendered at 72 dpi, one pixel per point.
std::vector<std::array<int, 3>> corner_colours(const std::filesystem::path& pdf, int page) {
  const auto ppm = run(fmt::format("pdftoppm -r 72 -f {0} -l {0} '{1}'", page, pdf.string()));
  int width = 0, height = 0, max = 0, header = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &header) != 3 ||
      max != 255 || ppm.size() < static_cast<std::size_t>(header + 1 + width * height * 3))
    return {};
  std::vector<std::array<int, 3>> out;
  for (const auto& [x, y] :
       {std::pair{3, 3}, {width - 4, 3}, {3, height - 4}, {width - 4, height - 4}}) {
    const auto* pixel =
        reinterpret_cast<const unsigned char*>(ppm.data()) + header + 1 + (y * width + x) * 3;
    out.push_back({pixel[0], pixel[1], pixel[2]});
  }
  return out;
}

// Export as PDF of the deck in `label`'s window to `target`, through the save dialog.
void export_pdf(const std::string& label, const std::filesystem::path& target) {
  focus(label);
  gui::press_keys("ctrl+shift+p");
  gui::save_as(target);
}

TEST(ExportPdf, PrintsOneSlideToAPageUnderTheSandbox) {
  gui::LoopbackServer server;
  const auto label =
      gui::open_deck_window(gui::write_file("print.html", printable_deck(server.port())));
  ASSERT_FALSE(label.empty());
  const auto target = gui::home() / "exported.pdf";
  export_pdf(label, target);
  ASSERT_TRUE(gui::wait_until([&] {
    return run("pdfinfo '" + target.string() + "' 2>/dev/null").find("Pages:") != std::string::npos;
  })) << "no PDF was written";
  const auto info = run("pdfinfo '" + target.string() + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +4\n"))) << info;
  // 800 x 450 CSS pixels at 0.75 pt each; WebKit's PDF writer rounds a page to whole points.
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +600 x 33(7\\.5|8) pts\n"))) << info;
  int page = 1;
  for (const auto* name : {"one", "two", "three", "four"}) {
    const auto text = run(fmt::format("pdftotext -f {0} -l {0} '{1}' -", page, target.string()));
    EXPECT_NE(text.find(fmt::format("Slide {}", name)), std::string::npos) << text;
    const auto corners = corner_colours(target, page);
    ASSERT_EQ(corners.size(), 4u) << "page " << page << " did not render";
    for (const auto& colour : corners)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(colour[c], slide_colours[page - 1][c], 8)
            << "page " << page << " is not filled by its slide alone";
    ++page;
  }
  EXPECT_EQ(server.connections(), 0) << "printing reached the network";
  // GTK lists the printed file among the recent files some time after the job is over.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(gui::read(gui::home() / ".local/share/recently-used.xbel").find("oxmira-print"),
            std::string::npos)
      << "the printer's scratch file was left among the recent files";
  EXPECT_TRUE(access::message_texts(host()).empty());
}

// A wait's condition: a message box with this text is up.
std::function<bool()> has_message(const std::string& text) {
  return [text] {
    const auto texts = access::message_texts(host());
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
}

// The printer's scratch files in the temporary folder.
std::set<std::string> scratch_files() {
  std::set<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (entry.path().filename().string().starts_with("oxmira-print-"))
      names.insert(entry.path().filename().string());
  return names;
}

// A print handler that the deck adds once printing has begun, after the program's own, and that
// never returns.
constexpr const char* late_print_loop =
    "addEventListener('beforeprint', () => matchMedia('print').addEventListener('change', "
    "(e) => { while (e.matches) {} }))";

TEST(ExportPdf, APageThatNeverAnswersEndsTheExportWithAMessageAndLeavesNoScratchFile) {
  const auto before = scratch_files();
  const auto label = gui::open_deck_window(gui::write_file(
      "busy.html",
      "<title>Busy</title><p>slide</p><script>setTimeout(() => { for (;;) {} }, 500)"
      "</script>"));
  ASSERT_FALSE(label.empty());
  std::this_thread::sleep_for(1s);
  const auto target = gui::home() / "busy.pdf";

  export_pdf(label, target);
  EXPECT_TRUE(gui::wait_until(has_message("Could not export: the deck's page did not answer"), 40s))
      << "the export waits for the page for ever";
  access::close_dialogs(host());

  // Stuck only once the printing has begun: as it starts, when the style turns to print, and in
  // a handler the deck adds after the program's own.
  for (const auto* handler :
       {"addEventListener('beforeprint', () => { for (;;) {} })",
        "matchMedia('print').addEventListener('change', (e) => { while (e.matches) {} })",
        late_print_loop}) {
    SCOPED_TRACE(handler);
    const auto printing = gui::open_deck_window(gui::write_file(
        "print-loop.html",
        fmt::format("<title>Print loop</title><p>slide</p><script>{}</script>", handler)));
    ASSERT_FALSE(printing.empty());
    export_pdf(printing, target);
    EXPECT_TRUE(
        gui::wait_until(has_message("Could not export: the deck's page did not answer"), 80s))
        << "the export waits for the printing page for ever";
    access::close_dialogs(host());
    access::close_window(host(), printing);
  }

  // Closed while the page keeps silent: no waiting for a page that is gone.
  export_pdf(label, target);
  ASSERT_TRUE(gui::wait_until([] { return access::dialogs(host()).empty(); }));
  access::close_window(host(), label);
  EXPECT_TRUE(gui::wait_until(has_message("Could not export: the deck's window was closed")));
  access::close_dialogs(host());
  EXPECT_FALSE(std::filesystem::exists(target));
  // Other tests' exports may come and go meanwhile; this one's must not stay.
  EXPECT_TRUE(gui::wait_until(
      [&] {
        const auto now = scratch_files();
        return std::all_of(now.begin(), now.end(),
                           [&](const std::string& name) { return before.contains(name); });
      },
      3s))
      << "a scratch file was left in the temporary folder";
}

TEST(ExportPdf, WhileADeckPrintsASecondExportIsRefusedAndClosingKeepsTheEarlierFile) {
  std::string slides;
  for (int i = 0; i < 3000; ++i)
    slides +=
        fmt::format("<section><h1>Slide {}</h1><p>{}</p></section>", i, std::string(2000, 'x'));
  const auto label = gui::open_deck_window(gui::write_file(
      "long.html",
      "<title>Long</title><style>section { height: 450px; break-after: page; word-break: "
      "break-all; }</style>" +
          slides));
  ASSERT_FALSE(label.empty());
  ASSERT_TRUE(access::wait_for_load(host(), label, "oxdeck://", 20s));
  const auto target = gui::home() / "decks" / "long.pdf";
  export_pdf(label, target);
  ASSERT_TRUE(gui::wait_until([] { return access::dialogs(host()).empty(); }));
  // The dialog would ask before replacing; the export replaces what is there at its end.
  gui::write_file("long.pdf", "an earlier export");

  // WebKit prints a page once at a time; a second print beside it crashed the page.
  export_pdf(label, gui::home() / "decks" / "second.pdf");
  EXPECT_TRUE(
      gui::wait_until(has_message("Could not export: a PDF of this deck is still being made")));
  access::close_dialogs(host());

  access::close_window(host(), label);
  EXPECT_TRUE(gui::wait_until(has_message("Could not export: the deck's window was closed")))
      << "the export did not say why it ended";
  access::close_dialogs(host());
  EXPECT_TRUE(gui::read(target) == "an earlier export") << "the earlier export was replaced";
}

TEST(ExportPdf, ADeckWhosePageStoppedSaysSoInsteadOfPrinting) {
  const auto label =
      gui::open_deck_window(gui::write_file("stopped.html", "<title>Stopped</title><p>slide"));
  ASSERT_FALSE(label.empty());
  ASSERT_TRUE(access::wait_for_load(host(), label, "oxdeck://", 20s));
  app().shell().end_web_process(label, [] {});
  std::this_thread::sleep_for(1s);
  export_pdf(label, gui::home() / "stopped.pdf");
  EXPECT_TRUE(gui::wait_until(has_message("Could not export: the deck's page has stopped")));
  access::close_dialogs(host());
  EXPECT_FALSE(std::filesystem::exists(gui::home() / "stopped.pdf"));
  access::close_window(host(), label);
}

TEST(ExportPdf, ClosingAWindowWhosePageIsStuckPrintingEndsThePage) {
  const auto label = gui::open_deck_window(gui::write_file(
      "stuck-printing.html",
      fmt::format("<title>Stuck</title><p>slide</p><script>{}</script>", late_print_loop)));
  ASSERT_FALSE(label.empty());
  const int page = gui::page_process_of(label);
  ASSERT_GT(page, 0);
  export_pdf(label, gui::home() / "stuck.pdf");
  ASSERT_TRUE(gui::wait_until([] { return access::dialogs(host()).empty(); }));
  std::this_thread::sleep_for(2s);
  access::close_window(host(), label);
  EXPECT_TRUE(gui::wait_until(has_message("Could not export: the deck's window was closed")));
  access::close_dialogs(host());
  EXPECT_TRUE(gui::wait_until([&] { return ::kill(page, 0) != 0; }, 5s))
      << "the closed window's page runs on";
}

TEST(ExportPdf, ClosingADeckWhileItPrintsLeavesItsPresenterWorking) {
  const auto label = gui::open_deck_window(gui::write_file("notes.html", R"(<title>Notes</title>
<p>slide</p><script>
  addEventListener("keydown", (event) => {
    if (event.key !== "n") return;
    const w = window.open("about:blank", "notes", "width=300,height=200");
    w.document.write("notes");
    w.document.close();
  });
  addEventListener("beforeprint", () => { const end = Date.now() + 4000; while (Date.now() < end) {} });
</script>)"));
  ASSERT_FALSE(label.empty());
  const auto before = app().shell().window_labels();
  focus(label);
  gui::press_keys("n");
  std::string presenter;
  ASSERT_TRUE(gui::wait_until([&] {
    for (const auto& each : app().shell().window_labels())
      if (each.starts_with("presenter-") &&
          std::find(before.begin(), before.end(), each) == before.end())
        presenter = each;
    return !presenter.empty();
  }));
  // The presenter takes the focus once it is shown; the export is the deck's.
  (void)gui::wait_until(
      [&] {
        const auto focused = app().shell().is_window_focused(presenter);
        return focused && *focused;
      },
      5s);
  export_pdf(label, gui::home() / "notes.pdf");
  ASSERT_TRUE(gui::wait_until([] { return access::dialogs(host()).empty(); }));
  std::this_thread::sleep_for(1500ms);
  access::close_window(host(), label);
  EXPECT_TRUE(gui::wait_until(has_message("Could not export: the deck's window was closed")))
      << testing::PrintToString(access::message_texts(host()));
  access::close_dialogs(host());
  // A deck window that closes leaves its presenter open, and working.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(access::evaluate(host(), presenter, "return document.body.textContent"), "\"notes\"");
  access::close_window(host(), presenter);
}

}  // namespace
}  // namespace oxmira
