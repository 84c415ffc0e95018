/*
 * Tests the recent-decks store kept as recents.json in the shell's app data folder. parse_recents
 * accepts only a strict JSON array of objects with six required members, an optional boolean
 * exists, non-negative integers, valid UTF-8 and no repeated names. serialize_recents writes a
 * fixed pretty-printed layout or nothing for non-UTF-8 text. load_recents serves the file as
 * stored, or an empty list when it is missing or invalid. record_open puts a deck on top and caps
 * the list at 30, forget_deck removes byte-equal paths, and every save broadcasts
 * "recents-changed" once, even when it fails. Other tests cover concurrent and killed writers,
 * invalid files kept aside as recents.json.bak, and links.
 */
#include "library/recents.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"
#include "util/clock.hpp"

namespace oxmira {

// Declared in the oxmira namespace so that GoogleTest finds it by argument-dependent lookup and
// prints failing RecentDeck values field by field.
void PrintTo(const RecentDeck& deck, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(deck.path) << ", " << ::testing::PrintToString(deck.title)
       << ", " << ::testing::PrintToString(deck.kind) << ", " << deck.slides << ", " << deck.bytes
       << ", " << deck.opened_at << ", " << deck.exists << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns a string_view into a std::string so that it can be joined with + to other strings,
// including ones that contain NUL bytes.
std::string n(std::string_view text) {
  return std::string(text);
}

// The entry most cases are made of, and the members that make it.
const RecentDeck deck_a{"/a", "A", "deck", 1, 2, 3, false};
// These members match deck_a field for field; exists is absent, so deck_a's exists is false, as a
// missing member reads.
const std::string a_members =
    R"("path":"/a","title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":3)";

RecentDeck with_exists(RecentDeck deck, bool exists) {
  deck.exists = exists;
  return deck;
}

// A compact entry whose only varying fields are path and time; exists is true, so it round-trips
// unchanged through serialisation.
RecentDeck entry(std::string path, std::uint64_t opened_at = 1) {
  return RecentDeck{std::move(path), "T", "deck", 0, 0, opened_at, true};
}

DeckInfo info(std::string title, std::string kind = "deck", std::uint64_t slides = 0) {
  return DeckInfo{std::move(title), std::move(kind), slides, 0};
}

std::vector<std::string> paths_of(const RecentList& list) {
  std::vector<std::string> paths;
  for (const auto& deck : list) paths.push_back(deck.path);
  return paths;
}

class RecentsTest : public ::testing::Test {
 protected:
  // The data folder lives inside the temporary directory, so no test touches the real store.
  RecentsTest() { shell->data_dir = dir / "data"; }

  std::filesystem::path file() const { return dir / "data" / "recents.json"; }
  std::filesystem::path backup() const { return dir / "data" / "recents.json.bak"; }
  std::string file_bytes() const { return test::read_all(file()); }
  void write_file(std::string_view bytes) const {
    std::filesystem::create_directories(dir / "data");
    dir.write("data/recents.json", bytes);
  }
  // Counts every event the shell has recorded since the start and checks that each is
  // recents-changed with a null payload; tests compare totals after each step.
  std::size_t change_events() {
    std::size_t count = 0;
    for (const auto& [name, payload] : shell->events()) {
      EXPECT_EQ(name, "recents-changed");
      EXPECT_TRUE(payload.is_null());
      ++count;
    }
    return count;
  }
  // Lists the data folder so that tests can show no temporaries or backups were left behind.
  std::set<std::string> data_files() const {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir / "data"))
      names.insert(item.path().filename().string());
    return names;
  }

  test::TempDir dir;
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<App> app = App::create(shell);
};

// ---------------------------------------------------------------------------------------------
// Where the file lives.

TEST_F(RecentsTest, TheFileLivesInTheAppDataFolderWhichIsCreatedEveryTime) {
  // Asking for the file path creates the folder but not the file, and load_recents recreates the
  // folder after it has been removed.
  shell->data_dir = dir / "deep" / "er" / "app.oxmira.Oxmira";
  EXPECT_EQ(recents_file(*app), dir / "deep" / "er" / "app.oxmira.Oxmira" / "recents.json");
  EXPECT_TRUE(std::filesystem::is_directory(shell->data_dir));
  EXPECT_FALSE(std::filesystem::exists(shell->data_dir / "recents.json"));
  std::filesystem::remove_all(dir / "deep");
  EXPECT_THAT(load_recents(*app), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_directory(shell->data_dir));
}

// An empty data folder, a regular file where the folder should be, and a folder below such a file
// all give no path, and loading then gives an empty list.
TEST_F(RecentsTest, NoFileWhenTheFolderIsUnknownOrCannotBeCreated) {
  shell->data_dir.clear();
  EXPECT_EQ(recents_file(*app), std::nullopt);
  dir.write("occupied", "a file where the folder should be");
  shell->data_dir = dir / "occupied";
  EXPECT_EQ(recents_file(*app), std::nullopt);
  shell->data_dir = dir / "occupied" / "below";
  EXPECT_EQ(recents_file(*app), std::nullopt);
  EXPECT_THAT(load_recents(*app), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Read rules.

struct ReadCase {
  std::string name;
  std::string bytes;
  std::optional<RecentList> expected;  // nothing: the file breaks the rules
};

std::vector<ReadCase> read_cases() {
  const auto a = "{" + a_members + "}";
  // Appends more members inside deck_a's object, so only the added members decide whether the case
  // is valid.
  const auto with = [&](std::string_view more) { return "[{" + a_members + n(more) + "}]"; };
  // Puts raw text as the slides value, to probe the number rules one spelling at a time.
  const auto slides = [](std::string_view value) {
    return R"([{"path":"/a","title":"A","kind":"deck","slides":)" + n(value) +
           R"(,"bytes":2,"openedAt":3}])";
  };
  std::vector<ReadCase> cases = {
      // Valid files.
      {"empty array", "[]", RecentList{}},
      {"white space around and inside", " \t\r\n[ \n\t]\r\n\n", RecentList{}},
      {"exists missing reads false", "[" + a + "]", RecentList{deck_a}},
      {"exists true", with(R"(,"exists":true)"), RecentList{with_exists(deck_a, true)}},
      {"exists false", with(R"(,"exists":false)"), RecentList{deck_a}},
      {"members in any order",
       R"([{"exists":true,"openedAt":3,"bytes":2,"slides":1,"kind":"deck","title":"A","path":"/a"}])",
       RecentList{with_exists(deck_a, true)}},
      {"pretty-printed",
       "[\n  {\n    \"path\": \"/a\",\n    \"title\": \"A\",\n    \"kind\": "
       "\"deck\",\n    \"slides\": 1,\n    \"bytes\": 2,\n    \"openedAt\": 3\n  }\n]",
       RecentList{deck_a}},
      {"other members ignored whatever they hold",
       with(R"(,"extra":1,"more":{"x":[1,{"y":null}]},"list":[-1,2.5,1e9,"s",true,null],"n":-0)"),
       RecentList{deck_a}},
      {"an ignored member's value is not looked into", with(R"(,"more":{"x":1,"x":2})"),
       RecentList{deck_a}},
      {"escapes are read",
       R"([{"path":"\u00e9\ud83d\ude00\/x\n\"","title":"","kind":"","slides":0,"bytes":0,"openedAt":0}])",
       RecentList{{"\xC3\xA9\xF0\x9F\x98\x80/x\n\"", "", "", 0, 0, 0, false}}},
      {"raw UTF-8 is read",
       "[{\"path\":\"/"
       "caf\xC3\xA9\",\"title\":\"\xE2\x80\xBA\",\"kind\":\"k\",\"slides\":0,\"bytes\":0,"
       "\"openedAt\":0}]",
       RecentList{{"/caf\xC3\xA9", "\xE2\x80\xBA", "k", 0, 0, 0, false}}},
      {"largest 64-bit numbers",
       R"([{"path":"/a","title":"A","kind":"deck","slides":18446744073709551615,"bytes":18446744073709551615,"openedAt":18446744073709551615}])",
       RecentList{{"/a", "A", "deck", 18446744073709551615u, 18446744073709551615u,
                   18446744073709551615u, false}}},
      {"repeated paths in separate objects stay", "[" + a + "," + a + "]",
       RecentList{deck_a, deck_a}},
      {"order is kept",
       R"([{"path":"/b","title":"B","kind":"page","slides":0,"bytes":9,"openedAt":8,"exists":true},)" +
           a + "]",
       RecentList{{"/b", "B", "page", 0, 9, 8, true}, deck_a}},

      // Not a single array of objects.
      {"empty file", "", std::nullopt},
      {"only white space", " \n", std::nullopt},
      {"an object", "{" + a_members + "}", std::nullopt},
      {"null", "null", std::nullopt},
      {"a number element", "[1]", std::nullopt},
      {"an array element", "[[]]", std::nullopt},
      {"a null element", "[null]", std::nullopt},
      {"a string element", R"(["/a"])", std::nullopt},
      {"text after the array", "[]x", std::nullopt},
      {"a second array", "[] []", std::nullopt},
      {"a comma after the array", "[" + a + "],", std::nullopt},
      {"a stray bracket", "[]]", std::nullopt},
      {"a trailing comma", "[" + a + ",]", std::nullopt},
      {"cut short", "[" + a, std::nullopt},
      {"cut inside an object", R"([{"path":"/a","title")", std::nullopt},
      {"a NUL byte after the array", n(std::string_view("[]\0", 3)), std::nullopt},
      {"a NUL byte and text after the array", n(std::string_view("[]\0junk", 7)), std::nullopt},
      {"a NUL byte inside a string",
       "[{\"path\":\"/a" + n(std::string_view("\0", 1)) +
           "\",\"title\":\"A\",\"kind\":\"deck\",\"slides\":1,\"bytes\":2,\"openedAt\":3}]",
       std::nullopt},
      {"a line comment", "[] // note", std::nullopt},
      {"a block comment", "/* note */[]", std::nullopt},
      {"single quotes", "[{'path':'/a'}]", std::nullopt},

      // Numbers.
      {"slides -1", slides("-1"), std::nullopt},
      {"slides -0", slides("-0"), std::nullopt},
      {"slides 2.0", slides("2.0"), std::nullopt},
      {"slides 1e3", slides("1e3"), std::nullopt},
      {"slides 1E3", slides("1E3"), std::nullopt},
      {"slides 0e0", slides("0e0"), std::nullopt},
      {"slides 1 more than 64 bits hold", slides("18446744073709551616"), std::nullopt},
      {"slides +1", slides("+1"), std::nullopt},
      {"slides 01", slides("01"), std::nullopt},
      {"slides 0x1", slides("0x1"), std::nullopt},
      {"slides NaN", slides("NaN"), std::nullopt},
      {"slides as text", slides(R"("1")"), std::nullopt},
      {"slides null", slides("null"), std::nullopt},
      {"slides true", slides("true"), std::nullopt},
      {"slides an array", slides("[1]"), std::nullopt},
      {"bytes 1.5",
       R"([{"path":"/a","title":"A","kind":"deck","slides":1,"bytes":1.5,"openedAt":3}])",
       std::nullopt},
      {"openedAt -5",
       R"([{"path":"/a","title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":-5}])",
       std::nullopt},

      // Types of the other members.
      {"path a number",
       R"([{"path":1,"title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":3}])", std::nullopt},
      {"title null",
       R"([{"path":"/a","title":null,"kind":"deck","slides":1,"bytes":2,"openedAt":3}])",
       std::nullopt},
      {"kind an array",
       R"([{"path":"/a","title":"A","kind":[],"slides":1,"bytes":2,"openedAt":3}])", std::nullopt},
      {"title an object",
       R"([{"path":"/a","title":{},"kind":"deck","slides":1,"bytes":2,"openedAt":3}])",
       std::nullopt},
      {"exists as text", with(R"(,"exists":"true")"), std::nullopt},
      {"exists 1", with(R"(,"exists":1)"), std::nullopt},
      {"exists null", with(R"(,"exists":null)"), std::nullopt},

      // Members named twice.
      {"path twice", with(R"(,"path":"/b")"), std::nullopt},
      {"exists twice", with(R"(,"exists":true,"exists":true)"), std::nullopt},
      {"an unknown member twice", with(R"(,"x":1,"x":1)"), std::nullopt},
      {"a name spelled with an escape", with(R"(,"p\u0061th":"/a")"), std::nullopt},

      // Encoding.
      {"a byte-order mark", "\xEF\xBB\xBF[]", std::nullopt},
      {"UTF-16", n(std::string_view("\xFF\xFE[\0]\0", 6)), std::nullopt},
      {"invalid UTF-8 in a string",
       "[{\"path\":\"/"
       "caf\xE9\",\"title\":\"A\",\"kind\":\"deck\",\"slides\":1,\"bytes\":2,\"openedAt\":3}]",
       std::nullopt},
      {"invalid UTF-8 in an ignored member", with(",\"x\":\"\xC0\xAF\""), std::nullopt},
      {"invalid UTF-8 after the array", "[]\xFF", std::nullopt},
      {"an escaped lone surrogate",
       R"([{"path":"\ud800","title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":3}])",
       std::nullopt},
      {"a raw line feed in a string",
       "[{\"path\":\"/"
       "a\n\",\"title\":\"A\",\"kind\":\"deck\",\"slides\":1,\"bytes\":2,\"openedAt\":3}]",
       std::nullopt},
      {"a bad escape",
       R"([{"path":"\x41","title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":3}])",
       std::nullopt},
  };
  // Each of the six required members missing in turn.
  for (const auto* member : {"path", "title", "kind", "slides", "bytes", "openedAt"}) {
    // ordered_json keeps member order, so the dump below has deck_a's members in order minus the
    // erased one.
    nlohmann::ordered_json object = nlohmann::ordered_json::parse("{" + a_members + "}");
    object.erase(member);
    cases.push_back({n("no ") + member, "[" + object.dump() + "]", std::nullopt});
  }
  return cases;
}

// Each case is checked twice: parse_recents gives nothing for an invalid file, and load_recents
// turns that into an empty list.
TEST_F(RecentsTest, ReadRules) {
  for (const auto& c : read_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_recents(c.bytes), c.expected);
    write_file(c.bytes);
    EXPECT_EQ(load_recents(*app), c.expected.value_or(RecentList{}));
  }
}

// A folder named recents.json and a file with no permissions both load as empty; the permission
// step is skipped for root.
TEST_F(RecentsTest, AMissingUnreadableOrFolderFileReadsEmpty) {
  EXPECT_THAT(load_recents(*app), IsEmpty());
  std::filesystem::create_directories(file());
  EXPECT_THAT(load_recents(*app), IsEmpty());
  std::filesystem::remove(file());
  write_file("[" + ("{" + a_members + "}") + "]");
  if (::geteuid() != 0) {  // root reads whatever the mode says
    std::filesystem::permissions(file(), std::filesystem::perms::none);
    EXPECT_THAT(load_recents(*app), IsEmpty());
  }
}

TEST_F(RecentsTest, LoadingServesTheFileAsStored) {
  // Nothing filtered, reordered, deduplicated, cut or recomputed.
  RecentList forty;
  // i % 35 repeats five paths, so the 40 entries include duplicates; loading neither removes them
  // nor cuts to 30.
  for (int i = 0; i < 40; ++i) forty.push_back(entry("/missing/" + std::to_string(i % 35)));
  write_file(*serialize_recents(forty));
  EXPECT_EQ(load_recents(*app), forty);
}

// ---------------------------------------------------------------------------------------------
// Layout.

struct LayoutCase {
  std::string name;
  RecentList list;
  std::string bytes;
};

std::vector<LayoutCase> layout_cases() {
  return {
      {"empty list", {}, "[]"},
      {"one entry",
       {{"/decks/a.oxmira", "A", "deck", 12, 3456, 1700000000, true}},
       "[\n"
       "  {\n"
       "    \"path\": \"/decks/a.oxmira\",\n"
       "    \"title\": \"A\",\n"
       "    \"kind\": \"deck\",\n"
       "    \"slides\": 12,\n"
       "    \"bytes\": 3456,\n"
       "    \"openedAt\": 1700000000,\n"
       "    \"exists\": true\n"
       "  }\n"
       "]"},
      {"two entries",
       {{"/b", "B", "page", 0, 0, 0, false}, {"/a", "", "", 1, 2, 3, true}},
       "[\n"
       "  {\n"
       "    \"path\": \"/b\",\n"
       "    \"title\": \"B\",\n"
       "    \"kind\": \"page\",\n"
       "    \"slides\": 0,\n"
       "    \"bytes\": 0,\n"
       "    \"openedAt\": 0,\n"
       "    \"exists\": false\n"
       "  },\n"
       "  {\n"
       "    \"path\": \"/a\",\n"
       "    \"title\": \"\",\n"
       "    \"kind\": \"\",\n"
       "    \"slides\": 1,\n"
       "    \"bytes\": 2,\n"
       "    \"openedAt\": 3,\n"
       "    \"exists\": true\n"
       "  }\n"
       "]"},
      {"escapes and large numbers",
       {{"/d\xC3\xA9j\xC3\xA0/x y.html",
         "q\"b\\s/ \xF0\x9F\x98\x80 \b\f\n\r\t " + n(std::string_view("\0\x01\x1f\x7f", 4)), "<b>",
         18446744073709551615u, 0, 18446744073709551615u, true}},
       "[\n"
       "  {\n"
       "    \"path\": \"/d\xC3\xA9j\xC3\xA0/x y.html\",\n"
       "    \"title\": \"q\\\"b\\\\s/ \xF0\x9F\x98\x80 \\b\\f\\n\\r\\t "
       "\\u0000\\u0001\\u001f\x7f\",\n"
       "    \"kind\": \"<b>\",\n"
       "    \"slides\": 18446744073709551615,\n"
       "    \"bytes\": 0,\n"
       "    \"openedAt\": 18446744073709551615,\n"
       "    \"exists\": true\n"
       "  }\n"
       "]"},
  };
}

TEST_F(RecentsTest, Layout) {
  for (const auto& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serialize_recents(c.list), c.bytes);
    // Each layout is also checked through the file: save writes exactly these bytes and load reads
    // back the same list.
    save_recents(*app, c.list);
    EXPECT_EQ(file_bytes(), c.bytes);
    EXPECT_EQ(load_recents(*app), c.list);
  }
}

TEST_F(RecentsTest, LayoutIsNlohmannsPrettyPrint) {
  // The same bytes nlohmann::ordered_json::dump(2) writes, control characters in lower-case hex.
  for (const auto& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    // Members are pushed in the order serialize_recents writes them, so the two texts can be
    // compared byte for byte.
    auto array = nlohmann::ordered_json::array();
    for (const auto& d : c.list)
      array.push_back({{"path", d.path},
                       {"title", d.title},
                       {"kind", d.kind},
                       {"slides", d.slides},
                       {"bytes", d.bytes},
                       {"openedAt", d.opened_at},
                       {"exists", d.exists}});
    EXPECT_EQ(serialize_recents(c.list), array.dump(2));
  }
}

// Serialising a path with a lone non-UTF-8 byte gives nothing; the save then leaves the old file
// and no temporary, yet it still broadcasts, making two events.
TEST_F(RecentsTest, TextThatIsNotUtf8CannotBeSerialisedAndNothingIsWritten) {
  save_recents(*app, {entry("/a")});
  const auto before = file_bytes();
  EXPECT_EQ(serialize_recents({entry("/caf\xE9")}), std::nullopt);
  save_recents(*app, {entry("/caf\xE9")});
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(change_events(), 2u);
  EXPECT_EQ(data_files(), std::set<std::string>{"recents.json"});
}

// ---------------------------------------------------------------------------------------------
// Recording.

TEST_F(RecentsTest, RecordingPutsTheDeckOnTopWithItsSizeAndTime) {
  // The size comes from the file's 123 bytes on disk, not from DeckInfo, and openedAt lies between
  // two readings of the clock in Unix seconds.
  const auto deck = std::filesystem::canonical(dir.write("talk.oxmira", std::string(123, 'x')));
  save_recents(*app, {entry("/older")});
  const auto before = unix_seconds(std::chrono::system_clock::now());
  record_open(*app, deck, DeckInfo{"Talk", "deck", 7, 2});
  const auto after = unix_seconds(std::chrono::system_clock::now());
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, deck.string());
  EXPECT_EQ(list[0].title, "Talk");
  EXPECT_EQ(list[0].kind, "deck");
  EXPECT_EQ(list[0].slides, 7u);
  EXPECT_EQ(list[0].bytes, 123u);
  EXPECT_GE(list[0].opened_at, before);
  EXPECT_LE(list[0].opened_at, after);
  EXPECT_TRUE(list[0].exists);
  EXPECT_EQ(list[1], entry("/older"));
}

// a.html grows from 2 to 5 bytes, so the refreshed size 5 shows the fields are recomputed when the
// deck moves back to the top.
TEST_F(RecentsTest, RecordingAKnownDeckMovesItUpWithFreshFields) {
  const auto a = std::filesystem::canonical(dir.write("a.html", "aa"));
  const auto b = std::filesystem::canonical(dir.write("b.html", "bbb"));
  record_open(*app, a, info("Old", "page", 1));
  record_open(*app, b, info("B"));
  dir.write("a.html", "aaaaa");
  // A stale time proves openedAt is fresh.
  auto list = load_recents(*app);
  // Index 1 is a, because b was recorded after it.
  list[1].opened_at = 5;
  save_recents(*app, list);
  record_open(*app, a, info("New", "deck", 4));
  list = load_recents(*app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, a.string());
  EXPECT_EQ(list[0].title, "New");
  EXPECT_EQ(list[0].kind, "deck");
  EXPECT_EQ(list[0].slides, 4u);
  EXPECT_EQ(list[0].bytes, 5u);
  EXPECT_GT(list[0].opened_at, 5u);
  EXPECT_EQ(list[1].path, b.string());
}

// Only exact byte matches of "/x" are removed (two of them); "/x/", "/X" and "/x " differ and keep
// their places below the new top entry.
TEST_F(RecentsTest, RecordingRemovesEveryRepeatOfThePathOnly) {
  write_file(*serialize_recents(
      {entry("/x"), entry("/y"), entry("/x/"), entry("/X"), entry("/x"), entry("/x ")}));
  record_open(*app, "/x", info("X"));
  EXPECT_THAT(paths_of(load_recents(*app)), ElementsAre("/x", "/y", "/x/", "/X", "/x "));
}

// The last recording, folder.html, is at index 0; neither a folder nor a missing file has a size,
// so both record 0 bytes.
TEST_F(RecentsTest, SizeIsZeroWhenTheFileSystemCannotTell) {
  std::filesystem::create_directories(dir / "folder.html");
  record_open(*app, dir / "gone.html", DeckInfo{});
  record_open(*app, dir / "folder.html", DeckInfo{});
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].bytes, 0u);
  EXPECT_EQ(list[1].bytes, 0u);
  EXPECT_TRUE(list[0].exists);  // what was true when recorded: always true
}

TEST_F(RecentsTest, The31stDeckDropsTheOldest) {
  // Thirty recordings fill the list; the 31st pushes out /decks/0, the oldest, leaving /decks/1 at
  // the bottom.
  for (int i = 0; i < 30; ++i) record_open(*app, "/decks/" + std::to_string(i), DeckInfo{});
  ASSERT_EQ(load_recents(*app).size(), 30u);
  record_open(*app, "/decks/new", DeckInfo{});
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().path, "/decks/new");
  EXPECT_EQ(list.back().path, "/decks/1");
  EXPECT_THAT(paths_of(list), ::testing::Not(::testing::Contains("/decks/0")));
  // The file itself is checked as well, so the cap applies to what is written and not only to what
  // is read.
  EXPECT_EQ(nlohmann::json::parse(file_bytes()).size(), 30u);
}

// A 40-entry file loads whole, and forgetting a path not in it leaves all 40. The next recording
// cuts to 30: the new entry followed by the first 29 old ones.
TEST_F(RecentsTest, AFortyEntryHandWrittenFileIsServedWholeThenCutAtTheNextRecording) {
  std::string text = "[";
  for (int i = 0; i < 40; ++i)
    text += n(i ? "," : "") + R"({"path":"/hand/)" + std::to_string(i) +
            R"(","title":"H","kind":"deck","slides":0,"bytes":0,"openedAt":)" +
            std::to_string(1000 - i) + "}";
  write_file(text + "]");
  const auto forty = load_recents(*app);
  ASSERT_EQ(forty.size(), 40u);
  forget_deck(*app, "/not/there");  // forgetting never cuts
  EXPECT_EQ(load_recents(*app), forty);
  record_open(*app, "/new", DeckInfo{});
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list[0].path, "/new");
  EXPECT_EQ(RecentList(list.begin() + 1, list.end()),
            RecentList(forty.begin(), forty.begin() + 29));
}

// The byte that is not UTF-8 becomes U+FFFD in both the path and the title. The raw path then
// matches no stored entry, while the replaced text does.
TEST_F(RecentsTest, APathThatIsNotUtf8IsStoredWithReplacementCharacters) {
  const std::string raw = dir.path().string() + "/caf\xE9.html";
  record_open(*app, raw, info("T\xFF", "k"));
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 1u);
  const std::string text = dir.path().string() + "/caf\xEF\xBF\xBD.html";
  EXPECT_EQ(list[0].path, text);
  EXPECT_EQ(list[0].title, "T\xEF\xBF\xBD");
  forget_deck(*app, raw);  // the raw bytes are not the stored text
  EXPECT_EQ(load_recents(*app).size(), 1u);
  forget_deck(*app, text);
  EXPECT_EQ(file_bytes(), "[]");
}

// Only the known members are kept in memory, so any rewrite, even a forget that matches nothing,
// drops "note".
TEST_F(RecentsTest, AnExtraMemberIsGoneAfterTheNextSave) {
  write_file(
      R"([{"path":"/a","title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":3,"note":"x"}])");
  ASSERT_EQ(load_recents(*app), RecentList{deck_a});
  forget_deck(*app, "/other");
  EXPECT_EQ(file_bytes(), *serialize_recents({deck_a}));
}

// A slides value of -1 makes the file invalid, so it loads as empty and the next recording starts
// a fresh list.
TEST_F(RecentsTest, AnInvalidFileIsReplacedByTheNextRecording) {
  write_file(R"([{"path":"/a","title":"A","kind":"deck","slides":-1,"bytes":2,"openedAt":3}])");
  EXPECT_THAT(load_recents(*app), IsEmpty());
  record_open(*app, "/b", info("B"));
  EXPECT_THAT(paths_of(load_recents(*app)), ElementsAre("/b"));
}

// ---------------------------------------------------------------------------------------------
// Forgetting.

TEST_F(RecentsTest, ForgettingRemovesEveryByteEqualEntry) {
  // Both copies of "/a" go; the trailing slash and the upper-case variant are different bytes and
  // stay.
  save_recents(*app, {entry("/a"), entry("/b"), entry("/a"), entry("/a/"), entry("/A")});
  forget_deck(*app, "/a");
  EXPECT_THAT(paths_of(load_recents(*app)), ElementsAre("/b", "/a/", "/A"));
}

TEST_F(RecentsTest, ForgettingAnUnknownPathRewritesTheSameFileAndStillBroadcasts) {
  save_recents(*app, {entry("/a"), entry("/b")});
  const auto before = file_bytes();
  const auto events = change_events();
  // Backdating the file by an hour makes a rewrite within the same second detectable by its
  // modification time.
  std::filesystem::last_write_time(
      file(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const auto old_time = std::filesystem::last_write_time(file());
  forget_deck(*app, "/c");
  EXPECT_EQ(file_bytes(), before);
  EXPECT_NE(std::filesystem::last_write_time(file()), old_time);  // rewritten all the same
  EXPECT_EQ(change_events(), events + 1);
}

TEST_F(RecentsTest, ForgettingTheOnlyEntryLeavesAnEmptyArray) {
  record_open(*app, "/only", DeckInfo{});
  forget_deck(*app, "/only");
  EXPECT_EQ(file_bytes(), "[]");
  forget_deck(*app, "/only");
  EXPECT_EQ(file_bytes(), "[]");
}

// With no file at all, forgetting still saves, writing an empty array.
TEST_F(RecentsTest, ForgettingWithoutAFileWritesAnEmptyArray) {
  forget_deck(*app, "/x");
  EXPECT_EQ(file_bytes(), "[]");
}

// ---------------------------------------------------------------------------------------------
// The broadcast.

TEST_F(RecentsTest, EverySaveBroadcastsOnce) {
  save_recents(*app, {});
  EXPECT_EQ(change_events(), 1u);
  record_open(*app, "/a", DeckInfo{});
  EXPECT_EQ(change_events(), 2u);
  forget_deck(*app, "/a");
  EXPECT_EQ(change_events(), 3u);
  forget_deck(*app, "/a");
  EXPECT_EQ(change_events(), 4u);
  load_recents(*app);
  EXPECT_EQ(change_events(), 4u);
}

TEST_F(RecentsTest, FailedSavesBroadcastToo) {
  // No app data folder.
  shell->data_dir.clear();
  // Without a data folder none of the three calls can write, yet each broadcasts, making three
  // events.
  save_recents(*app, {entry("/a")});
  record_open(*app, "/a", DeckInfo{});
  forget_deck(*app, "/a");
  EXPECT_EQ(change_events(), 3u);

  // A file where the folder should be.
  dir.write("blocked", "x");
  shell->data_dir = dir / "blocked";
  record_open(*app, "/a", DeckInfo{});
  EXPECT_EQ(change_events(), 4u);
  // The regular file that sits where the folder should be is not overwritten.
  EXPECT_EQ(test::read_all(dir / "blocked"), "x");

  // recents.json is a folder: the rename fails and nothing is left behind.
  shell->data_dir = dir / "data";
  // A folder at the file's own path makes the final rename fail; three more broadcasts follow, the
  // folder survives, and no temporary file is left.
  std::filesystem::create_directories(file() / "inside");
  record_open(*app, "/a", DeckInfo{});
  forget_deck(*app, "/a");
  save_recents(*app, {});
  EXPECT_EQ(change_events(), 7u);
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
  EXPECT_EQ(data_files(), std::set<std::string>{"recents.json"});
}

TEST_F(RecentsTest, AFailedWriteLeavesTheOldFileWhole) {
  // With the folder read-only the recording cannot write its new file, so the old bytes stay
  // whole; the two events are the first save and the failed recording.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  save_recents(*app, {entry("/a")});
  const auto before = file_bytes();
  std::filesystem::permissions(
      dir / "data", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  record_open(*app, "/b", DeckInfo{});
  std::filesystem::permissions(dir / "data", std::filesystem::perms::owner_all);
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(change_events(), 2u);
}

// A shell that forwards to a FakeShell and runs a hook when an event is broadcast.
class HookShell final : public Shell {
 public:
  // Forwards every Shell call to the FakeShell unchanged, so events and windows are still recorded
  // there.
  explicit HookShell(std::shared_ptr<test::FakeShell> inner) : inner_(std::move(inner)) {}
  std::function<void()> on_emit;

  std::expected<void, std::string> create_deck_window(DeckWindowSettings s) override {
    return inner_->create_deck_window(std::move(s));
  }
  std::expected<void, std::string> create_library_window(LibraryWindowSettings s) override {
    return inner_->create_library_window(std::move(s));
  }
  bool window_exists(const std::string& l) override { return inner_->window_exists(l); }
  std::vector<std::string> window_labels() override { return inner_->window_labels(); }
  std::expected<void, std::string> show_window(const std::string& l) override {
    return inner_->show_window(l);
  }
  std::expected<void, std::string> unminimize_window(const std::string& l) override {
    return inner_->unminimize_window(l);
  }
  std::expected<void, std::string> focus_window(const std::string& l) override {
    return inner_->focus_window(l);
  }
  std::expected<bool, std::string> is_window_focused(const std::string& l) override {
    return inner_->is_window_focused(l);
  }
  std::expected<void, std::string> navigate_window(const std::string& l,
                                                   const std::string& u) override {
    return inner_->navigate_window(l, u);
  }
  void set_window_network(const std::string& l, bool a) override {
    inner_->set_window_network(l, a);
  }
  bool page_responsive(const std::string& l) override { return inner_->page_responsive(l); }
  void when_page_silent(const std::string& l, std::chrono::milliseconds w,
                        std::function<void()> s) override {
    inner_->when_page_silent(l, w, std::move(s));
  }
  std::optional<std::string> window_url(const std::string& l) override {
    return inner_->window_url(l);
  }
  std::expected<void, std::string> reload_window(const std::string& l,
                                                 const std::string& u) override {
    return inner_->reload_window(l, u);
  }
  void set_window_title(const std::string& l, const std::string& t) override {
    inner_->set_window_title(l, t);
  }
  void set_window_bar(const std::string& l, std::optional<WindowBar> b) override {
    inner_->set_window_bar(l, std::move(b));
  }
  void print_to_pdf(const std::string& l, const std::filesystem::path& f, PrintDone d) override {
    inner_->print_to_pdf(l, f, std::move(d));
  }
  void present_window(const std::string& l) override { inner_->present_window(l); }
  void close_presenter_windows(const std::string& l) override {
    inner_->close_presenter_windows(l);
  }
  void end_web_process(const std::string& l, std::function<void()> t) override {
    inner_->end_web_process(l, std::move(t));
  }
  std::optional<std::string> web_sandbox_problem() override {
    return inner_->web_sandbox_problem();
  }
  void show_message(MessageKind k, std::string t, std::string x) override {
    inner_->show_message(k, std::move(t), std::move(x));
  }
  void show_open_dialog(OpenDialogSettings s, OpenDialogDone d) override {
    inner_->show_open_dialog(std::move(s), std::move(d));
  }
  void show_save_dialog(SaveDialogSettings s, SaveDialogDone d) override {
    inner_->show_save_dialog(std::move(s), std::move(d));
  }
  std::expected<void, std::string> open_url(const std::string& u) override {
    return inner_->open_url(u);
  }
  std::expected<void, std::string> reveal_path(const std::filesystem::path& p) override {
    return inner_->reveal_path(p);
  }
  void note_recent_document(const std::filesystem::path& p) override {
    inner_->note_recent_document(p);
  }
  std::expected<void, std::string> install_menu(const MenuBar& b) override {
    return inner_->install_menu(b);
  }
  std::expected<void, std::string> set_menu_checked(const std::string& i, bool c) override {
    return inner_->set_menu_checked(i, c);
  }
  // The hook runs after the inner shell has recorded the event, and inside the broadcasting call,
  // so it sees the state the broadcast runs with.
  void emit_event(const std::string& name, const nlohmann::json& payload) override {
    inner_->emit_event(name, payload);
    if (on_emit) on_emit();
  }
  std::optional<std::filesystem::path> app_data_dir() override { return inner_->app_data_dir(); }
  std::optional<std::filesystem::path> app_log_dir() override { return inner_->app_log_dir(); }
  std::shared_ptr<void> keep_running() override { return inner_->keep_running(); }
  bool post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  bool post_after(std::chrono::milliseconds d, std::function<void()> task) override {
    return inner_->post_after(d, std::move(task));
  }

 private:
  std::shared_ptr<test::FakeShell> inner_;
};

TEST_F(RecentsTest, TheStoreLockIsNotHeldWhileBroadcasting) {
  auto hook_shell = std::make_shared<HookShell>(shell);
  const auto hooked = App::create(hook_shell);
  // While the first broadcast runs, another thread changes the store, as a forget on the main
  // thread may while the dialog's worker is recording. Were the lock still held, that thread
  // would wait for the broadcast to end, and the broadcast waits for it.
  std::atomic<bool> armed{true};
  std::future<void> finished;
  bool blocked = false;
  // Only the first broadcast arms the hook. It starts a forget on another thread and waits up to
  // five seconds; if the forget has not finished by then, blocked is set, showing that the forget
  // waited for the store's lock.
  hook_shell->on_emit = [&] {
    if (!armed.exchange(false)) return;
    std::promise<void> done;
    finished = done.get_future();
    // The App's shared pointer is copied into the thread, so the App outlives the detached thread.
    std::thread([hooked, done = std::move(done)]() mutable {
      forget_deck(*hooked, "/nothing");
      done.set_value();
    }).detach();
    blocked = finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  };
  record_open(*hooked, "/a", DeckInfo{});
  // Waits for the forget to finish before reading, since it may finish later than the five-second
  // wait allowed.
  finished.wait();
  EXPECT_FALSE(blocked);
  EXPECT_THAT(paths_of(load_recents(*hooked)), ElementsAre("/a"));
  // Two events: the recording's broadcast and the forget's.
  EXPECT_EQ(change_events(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Concurrency and crashes.

TEST_F(RecentsTest, TwoThreadsRecordingLoseNothing) {
  constexpr int per_thread = 200;
  const auto record_all = [&](char name) {
    for (int i = 0; i < per_thread; ++i)
      record_open(*app, fmt::format("/{}/{:03}", name, i), info(std::string(1, name)));
  };
  std::thread one(record_all, 'a');
  std::thread two(record_all, 'b');
  one.join();
  two.join();

  // The raw file must parse, not just load, so a torn write would fail here.
  const auto parsed = parse_recents(file_bytes());
  ASSERT_TRUE(parsed);
  const auto& list = *parsed;
  ASSERT_EQ(list.size(), 30u);
  // Every one of the 400 recordings broadcast.
  EXPECT_EQ(change_events(), 2u * per_thread);
  // The list is the last 30 recordings: each thread's entries are its own last ones, newest
  // first, with nothing missing in between, and the thread that finished last is on top.
  EXPECT_THAT(list[0].path, ::testing::AnyOf("/a/199", "/b/199"));
  for (const char name : {'a', 'b'}) {
    std::vector<std::string> mine;
    for (const auto& deck : list)
      if (deck.path[1] == name) mine.push_back(deck.path);
    // Within one thread's entries, position k must hold index 199 − k, so none was lost between
    // them; for example the second "a" entry must be "/a/198".
    for (std::size_t k = 0; k < mine.size(); ++k)
      EXPECT_EQ(mine[k], fmt::format("/{}/{:03}", name, per_thread - 1 - k));
  }
  EXPECT_EQ(data_files(), std::set<std::string>{"recents.json"});
}

TEST_F(RecentsTest, RecordingAndForgettingAtOnceKeepTheFileValid) {
  std::atomic<bool> stop{false};
  std::thread forgetter([&] {
    for (int i = 0; !stop.load(); ++i) forget_deck(*app, fmt::format("/r/{}", i % 50));
  });
  for (int i = 0; i < 200; ++i) record_open(*app, fmt::format("/r/{}", i % 50), DeckInfo{});
  stop = true;
  forgetter.join();
  EXPECT_TRUE(parse_recents(file_bytes()));
  record_open(*app, "/last", DeckInfo{});
  EXPECT_EQ(load_recents(*app).front().path, "/last");
}

// Each round forks a child that records forever and kills it after a random delay of 0 to 3000 µs.
// The file must still parse with exactly 30 entries, because the seed fills the cap and every
// recording keeps it there; paths cycle through 45 names so new entries keep arriving.
TEST_F(RecentsTest, ARecorderKilledAtAnyMomentNeverLeavesAnUnreadableFile) {
  // Long titles make every write large, so that kills often land inside one.
  const std::string long_title(3000, 't');
  RecentList seed;
  for (int i = 0; i < 30; ++i)
    seed.push_back(RecentDeck{fmt::format("/seed/{}", i), long_title, "deck", 1, 2, 3, true});
  save_recents(*app, seed);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 3000);
  constexpr int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child only loops and never returns, so it ends only by the kill.
    if (child == 0) {
      for (std::uint64_t i = 0;; ++i)
        record_open(*app, fmt::format("/kill/{}", (round * 7 + i) % 45),
                    info(long_title + std::to_string(i), "deck", i));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checks that the child died from the kill and not by exiting or crashing on its own.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

    const auto parsed = parse_recents(file_bytes());
    ASSERT_TRUE(parsed) << "round " << round << ": recents.json is unreadable";
    ASSERT_EQ(parsed->size(), 30u) << "round " << round;
    ASSERT_EQ(load_recents(*app), *parsed);
  }
  // Never invalid, so never backed up; the next save removes the killed children's temporaries.
  EXPECT_FALSE(std::filesystem::exists(backup()));
  save_recents(*app, load_recents(*app));
  EXPECT_EQ(data_files(), std::set<std::string>{"recents.json"});
}

// ---------------------------------------------------------------------------------------------
// Keeping an invalid file aside.

TEST_F(RecentsTest, AnInvalidFileIsKeptAsBakBeforeItIsReplaced) {
  // The trailing comma makes the file invalid; loading leaves it as it is, and the first save
  // moves it to recents.json.bak before writing the new list.
  const std::string typo =
      R"([{"path":"/a","title":"A","kind":"deck","slides":1,"bytes":2,"openedAt":3},])";
  write_file(typo);
  EXPECT_THAT(load_recents(*app), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(backup()));  // loading leaves it alone
  record_open(*app, "/b", DeckInfo{});
  EXPECT_EQ(test::read_all(backup()), typo);
  EXPECT_THAT(paths_of(load_recents(*app)), ElementsAre("/b"));

  // A valid file is replaced without a copy; the old copy stays.
  record_open(*app, "/c", DeckInfo{});
  EXPECT_EQ(test::read_all(backup()), typo);

  // Only the last invalid file is kept.
  write_file("[oops");
  forget_deck(*app, "/x");
  EXPECT_EQ(test::read_all(backup()), "[oops");
  EXPECT_EQ(file_bytes(), "[]");

  // A file beginning with a byte-order mark is invalid too, so it is also kept aside.
  write_file("\xEF\xBB\xBF[]");
  save_recents(*app, {entry("/d")});
  EXPECT_EQ(test::read_all(backup()), "\xEF\xBB\xBF[]");
  EXPECT_EQ(data_files(), (std::set<std::string>{"recents.json", "recents.json.bak"}));
}

TEST_F(RecentsTest, AHugeFileIsBrokenAndRenamedAsideNotCopied) {
  std::filesystem::create_directories(file().parent_path());
  { std::ofstream{file()}; }
  std::filesystem::resize_file(file(), std::uintmax_t{1} << 40);  // sparse: 1 TB claimed
  // Returns the inode number, or 0 when stat fails.
  const auto inode = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto huge = inode(file());
  EXPECT_THAT(load_recents(*app), IsEmpty());
  record_open(*app, "/b", DeckInfo{});
  // The backup has the huge file's inode and its full claimed size, so the invalid file was
  // renamed aside and not copied.
  EXPECT_EQ(inode(backup()), huge);
  EXPECT_EQ(std::filesystem::file_size(backup()), std::uintmax_t{1} << 40);
  EXPECT_THAT(paths_of(load_recents(*app)), ElementsAre("/b"));
}

// An entry with 200,000 unknown member names still loads, and repeating only the last of them is
// caught, so repeated-name detection scales with the number of names.
TEST_F(RecentsTest, AnEntryWithTwoHundredThousandMemberNamesIsReadInLinearTime) {
  std::string members = a_members;
  for (int i = 0; i < 200'000; ++i) members += fmt::format(",\"x{}\":0", i);
  write_file("[{" + members + "}]");
  EXPECT_EQ(load_recents(*app).size(), 1u);
  write_file("[{" + members + ",\"x199999\":1}]");  // the last name given twice
  EXPECT_THAT(load_recents(*app), IsEmpty());
}

// A single byte that is not valid UTF-8 makes the file invalid, so it is kept as the backup.
TEST_F(RecentsTest, AFileThatIsNotUtf8IsKeptAsBak) {
  const std::string latin1 =
      "[{\"path\":\"/"
      "caf\xE9\",\"title\":\"A\",\"kind\":\"deck\",\"slides\":1,\"bytes\":2,\"openedAt\":3}]";
  write_file(latin1);
  record_open(*app, "/b", DeckInfo{});
  EXPECT_EQ(test::read_all(backup()), latin1);
}

// Neither a missing file nor a valid one, including a valid file over the 30-entry cap, is ever
// backed up.
TEST_F(RecentsTest, NoBakForAMissingOrValidFile) {
  record_open(*app, "/a", DeckInfo{});
  RecentList forty;
  for (int i = 0; i < 40; ++i) forty.push_back(entry(fmt::format("/{}", i)));
  write_file(*serialize_recents(forty));
  record_open(*app, "/b", DeckInfo{});
  forget_deck(*app, "/b");
  save_recents(*app, {});
  EXPECT_FALSE(std::filesystem::exists(backup()));
}

// The replaced file keeps mode 0600 (owner read and write) instead of taking the default mode of a
// new file.
TEST_F(RecentsTest, AReplacedFileKeepsItsMode) {
  save_recents(*app, {entry("/a")});
  std::filesystem::permissions(
      file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  record_open(*app, "/b", DeckInfo{});
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The store writes through the link: recents.json stays a link, its target receives the new list,
// and the target's folder holds only that one file afterwards.
TEST_F(RecentsTest, AFileThatIsALinkStaysALinkAndItsTargetGetsTheList) {
  // As a user who keeps the file elsewhere (a dotfiles folder) and links it in expects.
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directories(dir / "dotfiles");
  save_recents(*app, {entry("/a")});
  std::filesystem::rename(file(), dir / "dotfiles" / "recents.json");
  std::filesystem::create_symlink("../dotfiles/recents.json", file());
  record_open(*app, "/b", DeckInfo{});
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  const auto list = load_recents(*app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/b");
  EXPECT_EQ(test::read_all(dir / "dotfiles" / "recents.json"), file_bytes());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dotfiles"),
                          std::filesystem::directory_iterator()),
            1)
      << "the temporary file was left beside the target";
}

}  // namespace
}  // namespace oxmira
