/*
 * Tests dispatch_command, through which the library window calls its commands, against an App
 * built on a FakeShell. The permission tables are checked as data first; then each of the five
 * commands runs through call, which dispatches and then waits for the deck opener to go idle, so
 * any queued open has finished before the checks. The recents file lives in a TempDir and store
 * writes it directly; Effects snapshots that file, the shell's records and the log, so a refused
 * call can be shown to have changed nothing.
 */
#include "library/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "app.hpp"
#include "fake_shell.hpp"
#include "library/permissions.hpp"
#include "library/recents.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::ordered_json;

// Every command the library window may call; the refusal tests loop over all five.
constexpr const char* five_commands[] = {"recent_decks", "open_deck_path", "choose_deck",
                                         "forget_deck", "reveal_deck"};

class CommandsTest : public ::testing::Test {
 protected:
  // The data folder sits inside dir, so recents.json is always at file(), and logs is a separate
  // TempDir, so log() reads only this app's log; ready is set before any call is made.
  CommandsTest() {
    shell->data_dir = dir / "data";
    shell->log_dir = logs.path();
    app->state().ready = true;
  }

  // The label defaults to main, the one window the capability names. The wait for idle matters
  // because a command may queue an open and reply before it runs.
  CommandReply call(const std::string& name, const Json& args = Json::object(),
                    const std::string& label = "main") {
    auto reply = dispatch_command(*app, label, name, args);
    app->deck_opener().wait_idle();  // what the command queued has run
    return reply;
  }
  std::filesystem::path file() const { return dir / "data" / "recents.json"; }
  std::string file_bytes() const { return test::read_all(file()); }
  // Writes serialized bytes straight to disk, so a test can set the list without going through a
  // command and without producing events or log lines.
  void store(const RecentList& list) {
    std::filesystem::create_directories(dir / "data");
    dir.write("data/recents.json", *serialize_recents(list));
  }
  std::string log() { return test::read_all(logs / "oxmira.log"); }
  // Only labels starting with deck- count, so the library window and any other windows are left
  // out; the wait lets queued opens create their windows first.
  std::vector<std::string> deck_windows() {
    app->deck_opener().wait_idle();
    std::vector<std::string> labels;
    for (const auto& label : shell->creation_order())
      if (label.starts_with("deck-")) labels.push_back(label);
    return labels;
  }
  std::vector<std::string> errors() {
    std::vector<std::string> texts;
    for (const auto& m : shell->messages())
      if (m.kind == MessageKind::error) texts.push_back(m.text);
    return texts;
  }

  // Everything a command could have done, to show that a refused call did none of it.
  struct Effects {
    std::string recents;
    // Counts are enough here: any new event, window, message, dialog or reveal changes one of
    // them, while the recents bytes and the log are compared whole.
    std::size_t events, windows, messages, dialogs, revealed;
    std::string log;
    bool operator==(const Effects&) const = default;
  };
  Effects effects() {
    return {file_bytes(),
            shell->events().size(),
            shell->creation_order().size(),
            shell->messages().size(),
            shell->open_dialogs().size(),
            shell->revealed().size(),
            log()};
  }

  // Members are destroyed in reverse order, so app and shell go before the two folders are
  // removed.
  test::TempDir dir;
  test::TempDir logs;
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<App> app = App::create(shell);
};

// Same fields as deck() below, in the key order the reply must keep, with slides 3 and bytes 10
// fixed.
Json deck_json(const std::string& path, const std::string& title, std::uint64_t opened_at,
               bool exists) {
  return Json{{"path", path}, {"title", title},        {"kind", "deck"},  {"slides", 3},
              {"bytes", 10},  {"openedAt", opened_at}, {"exists", exists}};
}

RecentDeck deck(const std::string& path, const std::string& title, std::uint64_t opened_at,
                bool exists) {
  return RecentDeck{path, title, "deck", 3, 10, opened_at, exists};
}

// ---------------------------------------------------------------------------------------------
// Permissions as data.

TEST(Permissions, TenPermissionsOneForAndOneAgainstEachCommand) {
  // Each command has one allow and one deny permission, and the table lists them sorted by
  // identifier, so all allows come before all denies.
  std::vector<std::string> lines;
  for (const auto& p : command_permissions)
    lines.push_back(std::string(p.identifier) + " " + std::string(p.command) +
                    (p.allows ? " allows" : " denies"));
  EXPECT_THAT(
      lines,
      ElementsAre("allow-choose-deck choose_deck allows", "allow-forget-deck forget_deck allows",
                  "allow-open-deck-path open_deck_path allows",
                  "allow-recent-decks recent_decks allows", "allow-reveal-deck reveal_deck allows",
                  "deny-choose-deck choose_deck denies", "deny-forget-deck forget_deck denies",
                  "deny-open-deck-path open_deck_path denies",
                  "deny-recent-decks recent_decks denies", "deny-reveal-deck reveal_deck denies"));
}

// The single capability names only main, takes local content only, and adds the five allows to
// core defaults.
TEST(Permissions, OneCapabilityForTheLibraryWindow) {
  const auto all = capabilities();
  ASSERT_EQ(all.size(), 1u);
  const auto& capability = all[0];
  EXPECT_THAT(std::vector<std::string_view>(capability.windows.begin(), capability.windows.end()),
              ElementsAre("main"));
  EXPECT_TRUE(capability.local_content_only);
  EXPECT_THAT(
      std::vector<std::string_view>(capability.permissions.begin(), capability.permissions.end()),
      ElementsAre("allow-choose-deck", "allow-forget-deck", "allow-open-deck-path",
                  "allow-recent-decks", "allow-reveal-deck", "core:app:default",
                  "core:event:default", "core:image:default", "core:menu:default",
                  "core:path:default", "core:resources:default", "core:tray:default",
                  "core:webview:default", "core:window:default"));
}

TEST(Permissions, ResolveToTheFiveCommandsOnMainOnly) {
  // Resolution maps main to the five commands in sorted order and no other window to anything.
  const CommandAccess expected{
      {"main", {"choose_deck", "forget_deck", "open_deck_path", "recent_decks", "reveal_deck"}}};
  EXPECT_EQ(allowed_commands(), expected);
  for (const auto* command : five_commands) {
    EXPECT_TRUE(command_allowed("main", command));
    // Near misses in case, trailing space, prefix and suffix are all refused, so labels must match
    // exactly.
    for (const auto* label : {"deck-d1a", "presenter-1", "", "Main", "main ", "main2", "mai"})
      EXPECT_FALSE(command_allowed(label, command)) << label << " " << command;
  }
  // A name outside the five is refused even on main.
  EXPECT_FALSE(command_allowed("main", "open_deck"));
  EXPECT_FALSE(command_allowed("main", "plugin:fs|read"));
}

TEST(Permissions, DenyWinsAndUnknownPermissionsAreErrors) {
  constexpr std::string_view windows[] = {"w", "v"};
  constexpr std::string_view grants[] = {"allow-recent-decks", "allow-forget-deck",
                                         "core:event:default"};
  constexpr std::string_view denials[] = {"deny-recent-decks"};
  // Both capabilities cover windows w and v. The grants allow recent_decks and forget_deck, the
  // denial removes recent_decks even though it comes from a different capability, and
  // core:event:default adds no command, so each window ends up with forget_deck alone.
  const Capability both[] = {{"grants", windows, true, grants},
                             {"denials", windows, true, denials}};
  const CommandAccess expected{{"v", {"forget_deck"}}, {"w", {"forget_deck"}}};
  EXPECT_EQ(resolve_capabilities(both), expected);

  // A misspelt permission is an error naming both the permission and its capability, not something
  // silently skipped.
  constexpr std::string_view typo[] = {"allow-recent-deck"};
  const Capability wrong[] = {{"broken", windows, true, typo}};
  EXPECT_EQ(resolve_capabilities(wrong).error(),
            "unknown permission allow-recent-deck in capability broken");
}

// ---------------------------------------------------------------------------------------------
// recent_decks.

TEST_F(CommandsTest, RecentDecksRepliesTheListWithExistsRecomputed) {
  const auto here = dir.write("here.oxmira", "x").string();
  const auto gone = (dir / "gone.oxmira").string();
  // The stored exists flags are the opposite of what is on disk: here is written and gone is not.
  store({deck(here, "Here", 20, false), deck(gone, "Gone", 10, true)});
  const auto before = file_bytes();
  const auto reply = call("recent_decks");
  ASSERT_TRUE(reply) << reply.error();
  // The reply carries the recomputed flags, here true and gone false, while the stored file keeps
  // its old bytes.
  EXPECT_EQ(*reply,
            Json::array({deck_json(here, "Here", 20, true), deck_json(gone, "Gone", 10, false)}));
  EXPECT_EQ(file_bytes(), before);  // not saved
  EXPECT_THAT(shell->events(), IsEmpty());
}

TEST_F(CommandsTest, RecentDecksRepliesMembersInTheOrderOfTheFile) {
  store({deck("/a", "A", 1, true)});
  const auto reply = call("recent_decks");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->is_array());
  ASSERT_EQ(reply->size(), 1u);
  std::vector<std::string> keys;
  // ordered_json keeps the insertion order of keys, so this list shows the order the reply was
  // built in.
  for (const auto& item : (*reply)[0].items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ElementsAre("path", "title", "kind", "slides", "bytes", "openedAt", "exists"));
}

TEST_F(CommandsTest, ExistsFollowsTheFileSystemAndIsNeverWrittenBack) {
  const auto path = dir.write("talk.html", "<title>T</title>");
  store({deck(path.string(), "T", 1, true)});
  const auto stored = file_bytes();
  // Each call re-reads the disk: a moved file, a folder at the path and a dangling link read as
  // false, while a link to a file reads as true.
  const auto exists_now = [&] {
    const auto reply = call("recent_decks");
    EXPECT_TRUE(reply);
    return reply->at(0).at("exists").get<bool>();
  };
  EXPECT_TRUE(exists_now());
  std::filesystem::rename(path, dir / "moved.html");
  EXPECT_FALSE(exists_now());
  std::filesystem::create_directories(path);
  EXPECT_FALSE(exists_now());  // a folder is not a deck
  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir / "moved.html", path);
  EXPECT_TRUE(exists_now());  // symbolic links are followed
  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir / "nowhere.html", path);
  EXPECT_FALSE(exists_now());
  std::filesystem::remove(path);
  std::filesystem::rename(dir / "moved.html", path);
  EXPECT_TRUE(exists_now());
  EXPECT_EQ(file_bytes(), stored);
}

TEST_F(CommandsTest, RecentDecksOnAMissingOrInvalidStoreIsAnEmptyArray) {
  // Without a file the reply is an empty array, and a malformed file gives the same reply.
  EXPECT_EQ(call("recent_decks"), Json::array());
  std::filesystem::create_directories(dir / "data");
  dir.write("data/recents.json", "[{\"path\": oops");
  EXPECT_EQ(call("recent_decks"), Json::array());
  EXPECT_EQ(file_bytes(), "[{\"path\": oops");  // reading neither repairs nor moves it
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "recents.json.bak"));
}

TEST_F(CommandsTest, RecentDecksServesAtMostTheThirtyTheStoreKeeps) {
  RecentList many;
  // Forty thousand entries are stored; the reply holds only the first thirty in file order, and
  // /x/29 is absent from disk, so its exists is false.
  for (int i = 0; i < 40'000; ++i) many.push_back(deck("/x/" + std::to_string(i), "X", 1, true));
  store(many);
  const auto reply = call("recent_decks");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 30u);
  EXPECT_EQ(reply->at(0).at("path"), "/x/0");
  EXPECT_EQ(reply->at(29).at("path"), "/x/29");
  EXPECT_EQ(reply->at(29).at("exists"), false);
  // The cap applies to the reply only: load_recents still returns every stored entry.
  EXPECT_EQ(load_recents(*app).size(), 40'000u);  // the file itself is left as it is
}

TEST_F(CommandsTest, RecentDecksIgnoresItsArguments) {
  // Neither a wrong path type nor null arguments change the reply.
  EXPECT_EQ(call("recent_decks", Json{{"path", 5}}), Json::array());
  EXPECT_EQ(call("recent_decks", nullptr), Json::array());
}

// ---------------------------------------------------------------------------------------------
// open_deck_path and choose_deck.

TEST_F(CommandsTest, OpenDeckPathOpensRecordsAndRepliesNull) {
  const auto path = dir.write("talk.oxmira", "<title>Talk</title>");
  // One open gives one deck window, one recents entry holding the canonical path and the title
  // taken from the title element, and one event.
  EXPECT_EQ(call("open_deck_path", Json{{"path", path.string()}}), Json(nullptr));
  EXPECT_EQ(deck_windows().size(), 1u);
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, std::filesystem::canonical(path).string());
  EXPECT_EQ(list[0].title, "Talk");
  EXPECT_EQ(shell->events().size(), 1u);
}

TEST_F(CommandsTest, OpenDeckPathOnAnOpenDeckLeavesTheRecentsUnchanged) {
  const auto path = dir.write("talk.oxmira", "<title>Talk</title>");
  ASSERT_EQ(call("open_deck_path", Json{{"path", path.string()}}), Json(nullptr));
  const auto label = deck_windows().at(0);
  // Focus is cleared first, so focus returning to the deck's window shows the second open brought
  // it forward.
  shell->set_focused(std::nullopt);
  const auto recents = file_bytes();
  const auto events = shell->events().size();
  // The modification time is pushed back an hour, so an unchanged time shows the file was not
  // rewritten even with the same bytes.
  std::filesystem::last_write_time(
      file(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const auto time = std::filesystem::last_write_time(file());

  EXPECT_EQ(call("open_deck_path", Json{{"path", path.string()}}), Json(nullptr));
  EXPECT_EQ(deck_windows().size(), 1u);
  EXPECT_EQ(shell->focused(), label);  // brought forward
  EXPECT_EQ(file_bytes(), recents);
  EXPECT_EQ(std::filesystem::last_write_time(file()), time);  // not even rewritten
  EXPECT_EQ(shell->events().size(), events);
}

TEST_F(CommandsTest, OpenDeckPathRepliesNullWhateverOpenDeckReports) {
  const auto notes = dir.write("notes.txt", "x");
  // Neither a text file nor a missing file is opened; each reply is still null and each gives one
  // error message.
  EXPECT_EQ(call("open_deck_path", Json{{"path", notes.string()}}), Json(nullptr));
  EXPECT_EQ(call("open_deck_path", Json{{"path", (dir / "gone.html").string()}}), Json(nullptr));
  EXPECT_EQ(errors().size(), 2u);
  EXPECT_THAT(errors()[0], HasSubstr("is not an Oxmira deck"));
  EXPECT_TRUE(deck_windows().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));  // nothing recorded
}

TEST_F(CommandsTest, ChooseDeckRepliesAtOnceAndTheDecksOpenLater) {
  const auto a = dir.write("a.html", "<title>A</title>");
  const auto b = dir.write("b.oxmira", "<title>B</title>");
  EXPECT_EQ(call("choose_deck"), Json(nullptr));
  const auto dialogs = shell->open_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Open an Oxmira deck");
  EXPECT_TRUE(deck_windows().empty());
  shell->complete_open_dialog(std::vector<std::string>{
      "file://" + a.string(), "file://localhost" + b.string(), "https://x/y.html"});
  EXPECT_EQ(deck_windows().size(), 2u);
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "B");
  EXPECT_EQ(list[1].title, "A");
}

// ---------------------------------------------------------------------------------------------
// forget_deck and reveal_deck.

TEST_F(CommandsTest, ForgetDeckRemovesEveryEqualEntryAndBroadcasts) {
  // Both /a entries are removed, not only the first, and the event carries a null payload.
  store({deck("/a", "A", 3, true), deck("/b", "B", 2, true), deck("/a", "A", 1, true)});
  EXPECT_EQ(call("forget_deck", Json{{"path", "/a"}}), Json(nullptr));
  EXPECT_EQ(load_recents(*app), RecentList{deck("/b", "B", 2, true)});
  EXPECT_EQ(shell->events().size(), 1u);
  EXPECT_EQ(shell->events()[0].first, "recents-changed");
  EXPECT_TRUE(shell->events()[0].second.is_null());
}

TEST_F(CommandsTest, ForgetDeckOfAnUnknownPathKeepsTheListAndStillBroadcasts) {
  store({deck("/a", "A", 3, true)});
  const auto before = file_bytes();
  // Paths are compared case for case: /A does not match /a, so the bytes stay the same, yet the
  // event is still sent.
  EXPECT_EQ(call("forget_deck", Json{{"path", "/A"}}), Json(nullptr));
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(shell->events().size(), 1u);
}

TEST_F(CommandsTest, ForgetDeckOfTheOnlyEntryLeavesAnEmptyArray) {
  store({deck("/a", "A", 3, true)});
  EXPECT_EQ(call("forget_deck", Json{{"path", "/a"}}), Json(nullptr));
  // Forgetting the last entry leaves the file as an empty JSON array rather than removing it.
  EXPECT_EQ(file_bytes(), "[]");
  EXPECT_EQ(call("recent_decks"), Json::array());
}

TEST_F(CommandsTest, RevealDeckAsksTheOpenerAndRepliesNull) {
  const auto path = dir.write("talk.html", "x");
  EXPECT_EQ(call("reveal_deck", Json{{"path", path.string()}}), Json(nullptr));
  // The path goes to the shell even when nothing is there; no event and no window follow.
  EXPECT_EQ(call("reveal_deck", Json{{"path", "/no/such/deck.html"}}), Json(nullptr));
  EXPECT_THAT(shell->revealed(), ElementsAre(path, std::filesystem::path("/no/such/deck.html")));
  EXPECT_THAT(shell->events(), IsEmpty());
  EXPECT_TRUE(deck_windows().empty());
}

// ---------------------------------------------------------------------------------------------
// Calls that never reach a command.

TEST_F(CommandsTest, APathArgumentThatIsMissingOrNotTextIsRejected) {
  const auto path = dir.write("talk.html", "<title>T</title>");
  store({deck(path.string(), "T", 1, true)});
  const auto before = effects();
  struct Case {
    Json args;
    std::string reason;
  };
  // Cases with no path key, including a key spelt Path, null arguments and an array, share one
  // reason; each wrong type of path value has its own. The {} in a reason stands for the command
  // name and is filled in below.
  const std::vector<Case> cases = {
      {Json::object(), "command {} missing required key path"},
      {Json{{"Path", path.string()}}, "command {} missing required key path"},
      {nullptr, "command {} missing required key path"},
      {Json::array({path.string()}), "command {} missing required key path"},
      {Json{{"path", nullptr}}, "invalid type: null, expected a string"},
      {Json{{"path", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"path", -5}}, "invalid type: integer `-5`, expected a string"},
      {Json{{"path", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
      {Json{{"path", true}}, "invalid type: boolean `true`, expected a string"},
      {Json{{"path", Json::array({path.string()})}}, "invalid type: sequence, expected a string"},
      {Json{{"path", Json{{"path", path.string()}}}}, "invalid type: map, expected a string"},
  };
  // recent_decks is left out because it ignores its arguments.
  for (const auto* command : {"open_deck_path", "forget_deck", "reveal_deck"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.args.dump());
      const auto reply = call(command, c.args);
      ASSERT_FALSE(reply);
      auto reason = c.reason;
      if (const auto at = reason.find("{}"); at != std::string::npos)
        reason.replace(at, 2, command);
      EXPECT_EQ(reply.error(),
                "invalid args `path` for command `" + std::string(command) + "`: " + reason);
    }
  }
  // No refused call touched the file, the shell or the log.
  EXPECT_EQ(effects(), before);
}

TEST_F(CommandsTest, AnUnknownCommandIsAnErrorAndRunsNothing) {
  store({deck("/a", "A", 1, true)});
  const auto before = effects();
  // The names are refused by exact match: case, a trailing space, an empty name and a plugin-style
  // name are all unknown.
  for (const auto* name :
       {"open_deck", "RECENT_DECKS", "recent_decks ", "", "show_library", "plugin:fs|read_file"}) {
    const auto reply = call(name, Json{{"path", "/a"}});
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), "command " + std::string(name) + " not found");
    // From a deck window an unknown command is refused as well.
    EXPECT_FALSE(call(name, Json{{"path", "/a"}}, "deck-d1a"));
  }
  EXPECT_EQ(effects(), before);
}

TEST_F(CommandsTest, WindowsOtherThanTheLibraryAreRefusedBeforeAnythingRuns) {
  const auto path = dir.write("talk.html", "<title>T</title>");
  store({deck(path.string(), "T", 1, true)});
  const auto before = effects();
  const Json args{{"path", path.string()}};
  // library is refused like any other label, since only main is named.
  for (const auto* label : {"deck-d1a2b3c", "presenter-1", "", "Main", "main ", "library"}) {
    for (const auto* command : five_commands) {
      SCOPED_TRACE(std::string(label) + " " + command);
      const auto reply = call(command, args, label);
      // Refusal comes before any reading, so not even recent_decks replies with the list.
      ASSERT_FALSE(reply);  // not even the list
      EXPECT_EQ(reply.error(),
                "command " + std::string(command) + " not allowed on window " + std::string(label));
      // Bad arguments from a refused window are refused for the window, not the arguments.
      const auto bad = call(command, Json{{"path", 5}}, label);
      ASSERT_FALSE(bad);
      EXPECT_THAT(bad.error(), HasSubstr("not allowed on window"));
    }
  }
  EXPECT_EQ(effects(), before);
  EXPECT_TRUE(deck_windows().empty());
  EXPECT_THAT(shell->revealed(), IsEmpty());
  EXPECT_THAT(shell->open_dialogs(), IsEmpty());
  // The log has no open request line, so no refused open reached the opener.
  EXPECT_EQ(log().find("open request"), std::string::npos);

  // The same calls from the library window do run.
  EXPECT_EQ(call("open_deck_path", args), Json(nullptr));
  // The same arguments from main do open a deck, so the refusals were about the window alone.
  EXPECT_EQ(deck_windows().size(), 1u);
}

}  // namespace
}  // namespace oxmira
