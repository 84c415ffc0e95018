/*
 * Drives the menu layer through a fake shell and checks three things: the exact layout of the
 * application menu, menu events acting on the focused deck window, and HTML and PDF export. Export
 * is followed from the save dialog to the bytes on disk. The fixture opens decks through
 * open_deck, then reads back what the fake shell recorded: windows and their operations, message
 * boxes, save dialogs, prints and running holds. Many export cases call finish_export or
 * finish_export_pdf directly with the file URL a save dialog would answer, or nullopt for a
 * cancel. Checks that depend on permissions run in an unprivileged forked child.
 */
#include "actions/menu.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/export.hpp"
#include "actions/export_pdf.hpp"
#include "actions/network.hpp"
#include "app.hpp"
#include "decks/open_deck.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using ::testing::ElementsAre;

// Turns one menu entry into a comparable string: an action as id|title|shortcut, a check item with
// its enabled and checked flags, a separator as ---, and a standard item by its name.
std::string describe(const MenuEntry& entry) {
  if (const auto* a = std::get_if<MenuAction>(&entry))
    return a->id + "|" + a->title + "|" + a->shortcut;
  if (const auto* c = std::get_if<MenuCheck>(&entry))
    return c->id + "|" + c->title + "|check|" + (c->enabled ? "enabled" : "disabled") + "|" +
           (c->checked ? "checked" : "unchecked");
  if (std::holds_alternative<MenuSeparator>(entry)) return "---";
  switch (std::get<StandardItem>(entry)) {
    case StandardItem::about:
      return "About";
    case StandardItem::keyboard_shortcuts:
      return "Keyboard Shortcuts";
    case StandardItem::services:
      return "Services";
    case StandardItem::hide:
      return "Hide";
    case StandardItem::hide_others:
      return "Hide Others";
    case StandardItem::show_all:
      return "Show All";
    case StandardItem::quit:
      return "Quit";
    case StandardItem::undo:
      return "Undo";
    case StandardItem::redo:
      return "Redo";
    case StandardItem::cut:
      return "Cut";
    case StandardItem::copy:
      return "Copy";
    case StandardItem::paste:
      return "Paste";
    case StandardItem::select_all:
      return "Select All";
    case StandardItem::minimize:
      return "Minimize";
    case StandardItem::full_screen:
      return "Full Screen";
    case StandardItem::close_window:
      return "Close Window";
  }
  // Reached only for a value outside the listed StandardItem enumerators.
  return "?";
}

TEST(ApplicationMenu, HasExactlyTheFiveSubmenusAndTheirEntries) {
  // The whole menu as ordered titles and entries, so an entry that is added, dropped or moved
  // fails the single comparison below.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"Oxmira",
       {"About", "Keyboard Shortcuts", "---", "Services", "---", "Hide", "Hide Others", "Show All",
        "---", "Quit"}},
      {"File",
       {"open|Open\u2026|CmdOrCtrl+O", "---", "export|Export as HTML\u2026|CmdOrCtrl+Shift+E",
        "export-pdf|Export as PDF\u2026|CmdOrCtrl+Shift+P", "---", "Close Window"}},
      {"Edit", {"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}},
      {"View",
       {"reload|Reload Deck|CmdOrCtrl+R",
        "network|Allow Network for This Deck|check|enabled|unchecked", "---", "Full Screen",
        "present|Present on Other Screen|Shift+F5"}},
      {"Window", {"Minimize", "---", "library|Library|CmdOrCtrl+L"}},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> actual;
  for (const auto& submenu : application_menu().submenus) {
    actual.push_back({submenu.title, {}});
    for (const auto& entry : submenu.entries) actual.back().second.push_back(describe(entry));
  }
  EXPECT_EQ(actual, expected);
}

class MenuActionsTest : public ::testing::Test {
 protected:
  MenuActionsTest() {
    // Logs go to their own folder, leaving dir with only what each test writes;
    // AnExportTakesEveryNameTheFolderTakes counts those files.
    shell->log_dir = logs.path();
    shell->data_dir = dir / "data";
    app->state().ready = true;
  }
  // Opens a deck and waits for the deck opener to go idle before looking. Returns the label of the
  // first window created by the call; at() throws if none was.
  std::string open(const std::string& name, const std::string& content) {
    const auto before = shell->creation_order().size();
    open_deck(*app, dir.write(name, content));
    app->deck_opener().wait_idle();
    return shell->creation_order().at(before);
  }
  // Only the texts of error boxes, in the order they were shown.
  std::vector<std::string> errors() {
    std::vector<std::string> texts;
    for (const auto& m : shell->messages())
      if (m.kind == MessageKind::error) texts.push_back(m.text);
    return texts;
  }
  test::TempDir dir, logs;
  // Must stay declared before app: members are built in declaration order, and App::create takes
  // this shell.
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<App> app = App::create(shell);
};

TEST_F(MenuActionsTest, BuildMenuInstallsTheBarOrLeavesTheCheckItemEmpty) {
  // With menu_error set, the shell refuses the bar; build_menu passes that text through and
  // records no check item.
  shell->menu_error = "no menu service";
  EXPECT_EQ(build_menu(*app), std::unexpected(std::string("no menu service")));
  EXPECT_FALSE(app->state().network_item.with([](auto& item) { return item.has_value(); }));
  shell->menu_error.reset();
  EXPECT_TRUE(build_menu(*app));
  EXPECT_TRUE(shell->menu());
  // Once the bar is in place, the network check item is known by its id.
  EXPECT_EQ(app->state().network_item.with([](auto& item) { return item; }), "network");
}

TEST_F(MenuActionsTest, ReloadAndNetworkActOnTheFocusedDeckOnly) {
  ASSERT_TRUE(build_menu(*app));
  // a and b are window labels; a.substr(5) is the deck id used in oxdeck URLs and in
  // state().decks.
  const auto a = open("a.html", "");
  const auto b = open("b.html", "");
  ASSERT_TRUE(
      shell->create_library_window({"main", "index.html", "Oxmira", {780, 600}, {520, 420}, {}}));
  // The library window has focus, so none of the deck actions may touch either deck.
  shell->set_focused("main");
  handle_menu_event(*app, "reload");
  handle_menu_event(*app, "network");
  handle_menu_event(*app, "present");
  EXPECT_TRUE(shell->window(a)->operations.empty());
  EXPECT_TRUE(shell->window(b)->operations.empty());

  shell->set_focused(a);
  handle_menu_event(*app, "reload");
  EXPECT_THAT(shell->window(a)->navigations, ElementsAre("oxdeck://" + a.substr(5) + "/"));
  // Allowing the network sets the window flag, marks the check and reloads, which makes the second
  // navigation.
  handle_menu_event(*app, "network");
  EXPECT_TRUE(shell->window(a)->allow_network);
  EXPECT_EQ(shell->menu_checks()["network"], true);
  EXPECT_EQ(shell->window(a)->navigations.size(), 2u);
  EXPECT_TRUE(app->state().decks.with([&](auto& d) { return d[a.substr(5)].allow_network; }));

  // The mark follows the deck window that gains focus, and stays for any other window.
  apply_focus_rule(*app, b.substr(5));
  EXPECT_EQ(shell->menu_checks()["network"], false);
  apply_focus_rule(*app, a.substr(5));
  EXPECT_EQ(shell->menu_checks()["network"], true);

  // Blocking again clears the flag and, as the list below shows, closes presenters and ends the
  // web process before reloading.
  handle_menu_event(*app, "network");
  EXPECT_FALSE(shell->window(a)->allow_network);
  EXPECT_EQ(shell->menu_checks()["network"], false);
  // Blocking again first ends all the deck had opened; allowing only reloads.
  const auto url = "oxdeck://" + a.substr(5) + "/";
  EXPECT_THAT(shell->window(a)->operations,
              ElementsAre("navigate " + url, "network on", "navigate " + url, "network off",
                          "close presenters", "end process", "navigate " + url));
  handle_menu_event(*app, "present");
  EXPECT_EQ(shell->window(a)->operations.back(), "present");
  EXPECT_TRUE(shell->window(b)->operations.empty());
  // An unknown id is ignored: the count stays at three navigations.
  handle_menu_event(*app, "no-such-id");
  EXPECT_EQ(shell->window(a)->navigations.size(), 3u);

  // A page stuck in a script: its process and presenters go first, or the reload never lands.
  shell->set_responsive(b, false);
  shell->set_focused(b);
  handle_menu_event(*app, "reload");
  EXPECT_THAT(shell->window(b)->operations, ElementsAre("close presenters", "end process",
                                                        "navigate oxdeck://" + b.substr(5) + "/"));
  // Stuck before anyone touched it, a page shows as stuck only once the reload is left waiting.
  shell->set_responsive(b, true);
  handle_menu_event(*app, "reload");
  // While the page responds, the reload is a plain navigation: one more operation, four in all.
  EXPECT_EQ(shell->window(b)->operations.size(), 4u);
  shell->set_responsive(b, false);
  // The delayed check now finds the page stuck and adds close, end and navigate, making seven
  // operations.
  shell->run_delayed();
  EXPECT_THAT(
      shell->window(b)->operations,
      ElementsAre("close presenters", "end process", "navigate oxdeck://" + b.substr(5) + "/",
                  "navigate oxdeck://" + b.substr(5) + "/", "close presenters", "end process",
                  "navigate oxdeck://" + b.substr(5) + "/"));
}

TEST_F(MenuActionsTest, ExportWithoutADeckSaysSo) {
  // No focused deck: an error box and no save dialog.
  handle_menu_event(*app, "export");
  EXPECT_THAT(errors(), ElementsAre("Open a deck first, then choose Export as HTML."));
  EXPECT_TRUE(shell->save_dialogs().empty());
}

TEST_F(MenuActionsTest, ExportProposesTheStemAndCopiesTheBytes) {
  const struct {
    const char* file;
    const char* proposed;
  } names[] = {{"Quarterly Review.oxmira", "Quarterly Review.html"},
               {"notes.html", "notes.html"},
               {"a.b.htm", "a.b.html"}};
  // Only the last extension becomes .html, so a.b.htm keeps its a.b stem.
  for (const auto& n : names) EXPECT_EQ(export_default_name(dir / n.file), n.proposed);
  // A stem that can't be used falls back to deck.html.
  EXPECT_EQ(export_default_name("/d/\xff.html"), "deck.html");

  // A control byte and non-ASCII bytes, so the copy must be exact byte for byte.
  const std::string content = "<script id=\"oxmira-manifest\">{}</script>\x01\xc3\xa9 bytes";
  const auto label = open("Quarterly Review.oxmira", content);
  shell->set_focused(label);
  handle_menu_event(*app, "export");
  const auto dialogs = shell->save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Export a copy anyone can open in a browser");
  EXPECT_EQ(dialogs[0].default_name, "Quarterly Review.html");
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "HTML");
  EXPECT_THAT(dialogs[0].filters[0].extensions, ElementsAre("html"));
  // The dialog opens in the deck's own folder, resolved through canonical.
  EXPECT_EQ(dialogs[0].folder, std::filesystem::canonical(dir.path()));
  // A file already at the destination shows that the export replaces it.
  dir.write("out.html", "an older file that gets replaced");
  // The program runs on until the copy is done, though the user close every window.
  EXPECT_EQ(shell->running_holds(), 1);
  shell->complete_save_dialog("file://" + (dir / "out.html").string());
  // The hold ends once the copy is written.
  EXPECT_EQ(shell->running_holds(), 0);
  EXPECT_EQ(test::read_all(dir / "out.html"), content);
  EXPECT_TRUE(errors().empty());

  // Onto a symbolic link: its target gets the bytes and the link stays a link.
  const auto target = dir.write("target.html", "old");
  std::filesystem::create_symlink("target.html", dir / "link.html");
  finish_export(*app, dir / "Quarterly Review.oxmira", "file://" + (dir / "link.html").string());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.html"));
  EXPECT_EQ(test::read_all(target), content);

  // Onto the deck itself: the deck stays whole.
  const auto deck = dir / "Quarterly Review.oxmira";
  // The same path as source and destination: the content must survive unchanged.
  finish_export(*app, deck, "file://" + deck.string());
  EXPECT_EQ(test::read_all(deck), content);
  // Cancel writes nothing.
  finish_export(*app, deck, std::nullopt);
  // No error box for any of the exports above.
  EXPECT_TRUE(errors().empty());
}

TEST_F(MenuActionsTest, AnExportTakesEveryNameTheFolderTakes) {
  const auto source = dir.write("source.html", "deck");
  // Up to the 255 bytes of a file name, in letters of one byte and of three.
  std::vector<std::string> names;
  // 240, 250 and 255 bytes once .html is added.
  for (const std::size_t bytes : {240u, 250u, 255u}) names.push_back(std::string(bytes - 5, 'a'));
  std::string wide;
  // 83 three-byte characters plus .html make 254 bytes.
  for (int i = 0; i < 83; ++i) wide += "\xe6\x97\xa5";
  names.push_back(wide);
  for (auto& name : names) {
    name += ".html";
    std::string url = "file://" + dir.path().string() + "/";
    // Every byte is percent-encoded, so the export must decode the URL back to these exact bytes.
    for (const char c : name) url += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    finish_export(*app, source, url);
    EXPECT_EQ(test::read_all(dir / name), "deck") << name.size() << " bytes";
  }
  EXPECT_TRUE(errors().empty()) << errors().front();
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  // The names plus source.html; any scratch file left by the writes would raise the count.
  EXPECT_EQ(files, names.size() + 1) << "a temporary file was left";
}

TEST_F(MenuActionsTest, FailedExportsKeepTheDestinationAndSaySo) {
  const auto deck = dir.write("deck.html", "deck");
  const auto existing = dir.write("kept.html", "kept");
  // The source is gone before the export, so reading it fails with the system's message for a
  // missing file.
  std::filesystem::remove(deck);
  finish_export(*app, deck, "file://" + existing.string());
  EXPECT_THAT(errors(), ElementsAre("Could not export: No such file or directory"));
  // The destination keeps its old content.
  EXPECT_EQ(test::read_all(existing), "kept");

  // A folder without write permission; root ignores permissions, so a child drops them.
  const auto source = dir.write("source.html", "deck");
  std::filesystem::create_directories(dir / "locked");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "locked").c_str(), 0555);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit 2 marks a failed privilege drop, 1 a wrong or missing box.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    auto shell = std::make_shared<test::FakeShell>();
    // This child's shell has no log folder, so only the box is checked.
    const auto app = App::create(shell);
    finish_export(*app, source, "file://" + (dir / "locked" / "out.html").string());
    const auto messages = shell->messages();
    ::_exit(messages.size() == 1 && messages[0].text == "Could not export: Permission denied" ? 0
                                                                                              : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The failed export left nothing behind in the locked folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "locked" / "out.html"));
}

}  // namespace
}  // namespace oxmira

namespace oxmira {
namespace {

TEST(PdfDefaultName, IsTheTitleMadeSafeForAFileName) {
  // A title becomes a file name: / turns into -, tabs and line feeds into spaces, and outer spaces
  // and leading dots go. A title left empty falls back to the deck's stem, then to deck. The stray
  // byte in the last case is replaced by a three-byte sequence.
  const struct {
    const char* title;
    const char* deck;
    const char* proposed;
  } cases[] = {
      {"Quarterly Review", "/d/q.oxmira", "Quarterly Review.pdf"},
      {"Caf\xc3\xa9: 3/4 done?", "/d/q.oxmira", "Caf\xc3\xa9: 3-4 done?.pdf"},
      {"Tabs\tand\nlines ", "/d/q.oxmira", "Tabs and lines.pdf"},
      {"..hidden", "/d/q.oxmira", "hidden.pdf"},
      {"  ", "/d/Quarterly Review.oxmira", "Quarterly Review.pdf"},
      {"..", "/d/a.b.htm", "a.b.pdf"},
      {"", "/d/\xff.html", "deck.pdf"},
      {"bad \xff byte", "/d/q.html", "bad \xef\xbf\xbd byte.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_default_name(c.title, c.deck), c.proposed) << c.title;

  // Long titles are cut to fit a file name, never inside a character.
  std::string long_title;
  for (int i = 0; i < 200; ++i) long_title += "\xc3\xa9";  // 400 bytes
  const auto name = pdf_default_name(long_title, "/d/q.html");
  // 250 bytes of title, that is 125 whole two-byte characters, plus the 4 of .pdf.
  EXPECT_EQ(name.size(), 250u + 4);
  EXPECT_TRUE(name.ends_with("\xc3\xa9.pdf"));
}

TEST_F(MenuActionsTest, ExportPdfWithoutADeckSaysSo) {
  // The same guard as for HTML export, naming the PDF item.
  handle_menu_event(*app, "export-pdf");
  EXPECT_THAT(errors(), ElementsAre("Open a deck first, then choose Export as PDF."));
  EXPECT_TRUE(shell->save_dialogs().empty());
}

TEST_F(MenuActionsTest, ExportPdfPrintsTheFocusedDeckThroughAScratchFile) {
  // The deck's title supplies the name, with its slash turned into a dash.
  const auto label = open("q.oxmira", "<title>Q3/Review</title>");
  shell->set_focused(label);
  handle_menu_event(*app, "export-pdf");
  const auto dialogs = shell->save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].default_name, "Q3-Review.pdf");
  EXPECT_EQ(dialogs[0].folder, std::filesystem::canonical(dir.path()));
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "PDF");
  EXPECT_THAT(dialogs[0].filters[0].extensions, ElementsAre("pdf"));

  dir.write("out.pdf", "an older export");
  // The program runs on until the PDF is in place or the user told why not.
  EXPECT_EQ(shell->running_holds(), 1);
  shell->complete_save_dialog("file://" + (dir / "out.pdf").string());
  // Still held after the dialog, because the print is pending; the hold lasts until the print
  // ends.
  EXPECT_EQ(shell->running_holds(), 1);
  ASSERT_EQ(shell->prints().size(), 1u);
  const auto print = shell->prints()[0];
  EXPECT_EQ(print.label, label);
  // The printer writes a scratch file in another folder; its bytes reach out.pdf only once the
  // print succeeds.
  EXPECT_NE(print.file.parent_path(), dir.path()) << "the printer writes a scratch file";
  shell->complete_print("%PDF-1.5 four pages\n%%EOF\n");
  EXPECT_EQ(shell->running_holds(), 0);
  EXPECT_EQ(test::read_all(dir / "out.pdf"), "%PDF-1.5 four pages\n%%EOF\n");
  // The scratch file is removed after use.
  EXPECT_FALSE(std::filesystem::exists(print.file));
  EXPECT_TRUE(errors().empty());

  // A failed print says why and leaves the earlier export alone.
  finish_export_pdf(*app, label, "file://" + (dir / "out.pdf").string());
  shell->complete_print(std::unexpected("Printer not found"));
  // The printer's message is passed on into the error box.
  EXPECT_THAT(errors(), ElementsAre("Could not export: Printer not found"));
  EXPECT_EQ(test::read_all(dir / "out.pdf"), "%PDF-1.5 four pages\n%%EOF\n");
  EXPECT_FALSE(std::filesystem::exists(shell->prints()[1].file));

  // WebKit ends a print with no failure when the page went away in the middle of it.
  for (const auto* written : {"", "%PDF-1.5 one page of four", "<!doctype html>"}) {
    finish_export_pdf(*app, label, "file://" + (dir / "out.pdf").string());
    shell->complete_print(std::string(written));
    EXPECT_EQ(errors().back(), "Could not export: the page could not be printed") << written;
    EXPECT_EQ(test::read_all(dir / "out.pdf"), "%PDF-1.5 four pages\n%%EOF\n");
    EXPECT_FALSE(std::filesystem::exists(shell->prints().back().file));
  }

  // Cancelling prints nothing.
  finish_export_pdf(*app, label, std::nullopt);
  // One good print, one failed and three rejected make five; the cancel added none.
  EXPECT_EQ(shell->prints().size(), 5u);
}

TEST_F(MenuActionsTest, ExportPdfPrintsWhateverTheTemporaryFolderIs) {
  const auto label = open("talk.html", "<title>Talk</title>");
  // TMPDIR is saved so it can be put back right after each export.
  const char* kept = std::getenv("TMPDIR");
  const std::string before = kept ? kept : "";
  // Restores the working directory however the test ends, since the test changes it below.
  struct BackWhenDone {
    std::filesystem::path folder = std::filesystem::current_path();
    ~BackWhenDone() { std::filesystem::current_path(folder); }
  } back;
  std::filesystem::create_directories(dir / "relative");
  std::filesystem::current_path(dir.path());
  // None there, and one that only names a folder from where the program was started.
  for (const auto& tmpdir : {(dir / "gone").string(), std::string("relative")}) {
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    finish_export_pdf(*app, label, "file://" + (dir / "talk.pdf").string());
    // Restored before the assertions, which could end the test early.
    kept ? ::setenv("TMPDIR", before.c_str(), 1) : ::unsetenv("TMPDIR");
    ASSERT_FALSE(shell->prints().empty()) << tmpdir << ": " << errors().back();
    // Even a relative TMPDIR must give an absolute scratch path, since the working directory is
    // not fixed.
    EXPECT_TRUE(shell->prints().back().file.is_absolute()) << tmpdir;
    shell->complete_print("%PDF-1.5\n%%EOF\n");
    EXPECT_EQ(test::read_all(dir / "talk.pdf"), "%PDF-1.5\n%%EOF\n") << tmpdir;
    std::filesystem::remove(dir / "talk.pdf");
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(MenuActionsTest, ExportPdfNeverReplacesTheDeckItself) {
  const auto label = open("talk.html", "<title>Talk</title>");
  const auto deck = dir / "talk.html";
  std::filesystem::create_symlink(deck, dir / "link.pdf");
  std::filesystem::create_hard_link(deck, dir / "hard.pdf");
  // The deck itself, a symbolic link to it and a hard link to it are each refused before any
  // printing.
  for (const auto& onto : {deck, dir / "link.pdf", dir / "hard.pdf"}) {
    const auto before = errors().size();
    finish_export_pdf(*app, label, "file://" + onto.string());
    ASSERT_EQ(errors().size(), before + 1) << onto;
    EXPECT_EQ(errors().back(), "Could not export: that file is the deck itself") << onto;
  }
  // No print was started for any of the three.
  EXPECT_TRUE(shell->prints().empty());
  EXPECT_EQ(test::read_all(deck), "<title>Talk</title>");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pdf"));
}

}  // namespace
}  // namespace oxmira
