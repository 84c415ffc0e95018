/*
 * Tests has_deck_extension and inspect_deck, which builds a DeckInfo of title, kind, slide count
 * and external count from a deck's HTML text and its path. Each table case is checked twice: once
 * with the whole text, and once through a reader callback that hands it over in tiny pieces, so
 * the results must not depend on where chunk boundaries fall. The title comes from the manifest's
 * JSON, else from the title element, else from the file stem. Kind is "page" for an accepted
 * manifest that has no kind, and "html" when no manifest is accepted. Later tests generate
 * hundreds of megabytes while they are read and check the cut to max_shown_text_bytes and the
 * growth of resident memory.
 */
#include "decks/deck_info.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "util/utf8.hpp"

namespace oxmira {
namespace {

// Matching is ASCII case-insensitive on the suffix of the last path component only, so
// "dir.html/notes" fails. A name that is only ".html" also fails, though inspect_deck still treats
// it as its own stem.
TEST(HasDeckExtension, AcceptsOnlyDeckExtensionsInAnyAsciiCase) {
  const struct {
    const char* path;
    bool deck;
  } cases[] = {
      {"Talk.HTML", true},      {"Talk.Htm", true},
      {"Talk.OXMIRA", true},    {"/a/b/talk.oxmira", true},
      {"a.b.htm", true},        {".html", false},
      {"Talk", false},          {"Talk.", false},
      {"Talk.xhtml", false},    {"Talk.shtml", false},
      {"Talk.html5", false},    {"dir.html/notes", false},
      {"Talk.ht\xffml", false}, {"Talk.\xc4\xb0tml", false},  // no Unicode case folding
  };
  for (const auto& c : cases) EXPECT_EQ(has_deck_extension(c.path), c.deck) << c.path;
}

// Concatenates text `times` times; zero or a negative count gives an empty string, which the
// long-title cases rely on only for positive counts.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The page's title element says "From Title", and its script carries the manifest id in the
// double-quoted form the reader recognises. An expected "From Title" therefore means the manifest
// was rejected and the title element was used. An expected "Talk" means the manifest was accepted
// but gave no title, so the stem of /d/Talk.html was used.
std::string with_manifest(std::string_view json) {
  return "<html><head><title>From Title</title><script type=\"application/json\" "
         "id=\"oxmira-manifest\">" +
         std::string(json) + "</script></head><body></body></html>";
}

TEST(InspectDeck, ReadsManifestAndFallsBack) {
  const struct {
    const char* name;
    std::string text;
    const char* path;
    DeckInfo expected;
  } cases[] = {
      {"no manifest, no title", "<p>hi</p>", "/d/Q3 review.oxmira", {"Q3 review", "html", 0, 0}},
      {"full manifest ignores the title element",
       with_manifest(R"({"kind":"deck","slides":[{},{},{}],"external":["https://x","https://x"]})"),
       "/d/Talk.html",
       {"Talk", "deck", 3, 2}},
      {"manifest title",
       with_manifest(R"({"title":"Quarterly"})"),
       "/d/t.html",
       {"Quarterly", "page", 0, 0}},
      {"empty title falls back to the stem",
       with_manifest(R"({"title":""})"),
       "/d/Talk.html",
       {"Talk", "page", 0, 0}},
      {"blank title kept",
       with_manifest(R"({"title":"  "})"),
       "/d/Talk.html",
       {"  ", "page", 0, 0}},
      {"slides not an array, kind not a string",
       with_manifest(R"({"slides":3,"kind":7})"),
       "/d/Talk.html",
       {"Talk", "page", 0, 0}},
      {"empty kind kept", with_manifest(R"({"kind":""})"), "/d/Talk.html", {"Talk", "", 0, 0}},
      {"array manifest", with_manifest("[1,2]"), "/d/Talk.html", {"Talk", "page", 0, 0}},
      {"null manifest", with_manifest(" null "), "/d/Talk.html", {"Talk", "page", 0, 0}},
      {"duplicate key: last wins",
       with_manifest(R"({"title":"A","title":"B","kind":"deck"})"),
       "/d/Talk.html",
       {"B", "deck", 0, 0}},
      {"script end inside the title breaks the manifest",
       with_manifest(R"({"title":"a</script>b"})"),
       "/d/Talk.html",
       {"From Title", "html", 0, 0}},
      {"trailing text breaks the manifest",
       with_manifest(R"({"title":"A"} x)"),
       "/d/Talk.html",
       {"From Title", "html", 0, 0}},
      {"marker with single quotes",
       "<title>T</title><script id='oxmira-manifest'>{\"title\":\"M\"}</script>",
       "/d/a.html",
       {"T", "html", 0, 0}},
      {"marker in upper case",
       "<title>T</title><script ID=\"OXMIRA-MANIFEST\">{\"title\":\"M\"}</script>",
       "/d/a.html",
       {"T", "html", 0, 0}},
      {"marker with a blank before >",
       "<title>T</title><script id=\"oxmira-manifest\" >{\"title\":\"M\"}</script>",
       "/d/a.html",
       {"T", "html", 0, 0}},
      {"marker without </script>",
       "<title>T</title><div id=\"oxmira-manifest\">{}",
       "/d/a.html",
       {"T", "html", 0, 0}},
      {"only the first marker counts",
       "<script id=\"oxmira-manifest\">{\"title\":\"One\"}</script><script "
       "id=\"oxmira-manifest\">{\"title\":\"Two\"}</script>",
       "/d/a.html",
       {"One", "page", 0, 0}},
      {"title trimmed, references kept",
       "<title>  Sales &amp; Marketing </title>",
       "/d/a.html",
       {"Sales &amp; Marketing", "html", 0, 0}},
      {"Unicode white space trimmed",
       "<title>\xC2\xA0\xE2\x80\x83\t\n Hi \xE3\x80\x80\xE2\x80\xA8\xC2\x85</title>",
       "/d/a.html",
       {"Hi", "html", 0, 0}},
      {"title of blanks falls back", "<title>   </title>", "/d/Talk.htm", {"Talk", "html", 0, 0}},
      {"upper-case title element not recognised",
       "<TITLE>T</TITLE>",
       "/d/Talk.htm",
       {"Talk", "html", 0, 0}},
      {"markup inside the title stays",
       "<title><b>x</b></title>",
       "/d/a.html",
       {"<b>x</b>", "html", 0, 0}},
      {"a cut end tag is text", "<title> a</tit</title>", "/d/a.html", {"a</tit", "html", 0, 0}},
      // Around the shown length: the title is trimmed first, then cut.
      {"text after long white space",
       "<title>A" + std::string(2000, ' ') + "B</title>",
       "/d/a.html",
       {"A" + std::string(max_shown_text_bytes - 1, ' ') + "\u2026", "html", 0, 0}},
      {"long white space at the ends",
       "<title>" + std::string(2000, ' ') + "Hi" + std::string(2000, ' ') + "</title>",
       "/d/a.html",
       {"Hi", "html", 0, 0}},
      {"trimmed to the limit",
       "<title>" + std::string(max_shown_text_bytes - 4, 'T') + repeat("\u3000", 600) + "</title>",
       "/d/a.html",
       {std::string(max_shown_text_bytes - 4, 'T'), "html", 0, 0}},
      {"cut inside wide white space",
       "<title>" + std::string(max_shown_text_bytes - 4, 'T') + repeat("\u3000", 600) + "x</title>",
       "/d/a.html",
       {std::string(max_shown_text_bytes - 4, 'T') + "\u3000\u2026", "html", 0, 0}},
      {"stem that is not UTF-8", "", "/d/\xff.html", {"Untitled", "html", 0, 0}},
      {"dot-file name is its own stem", "", "/d/.html", {".html", "html", 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inspect_deck(c.text, c.path), c.expected) << c.name;
    // The same answers whatever pieces the bytes arrive in: markers cut anywhere.
    for (const std::size_t piece : {1, 2, 7, 9}) {
      // Each piece size restarts from the whole text, so every case is split at 1, 2, 7 and 9
      // bytes. A size of 1 cuts every marker, such as the manifest id and "</script>", across
      // calls.
      std::string_view rest = c.text;
      // Acts as the reader callback: it fills at most `piece` bytes of the buffer it is offered
      // and returns how many it wrote. Once `rest` is used up it returns 0.
      const auto pieces = [&](std::span<char> buffer) {
        // Taking the least of the three never writes past the buffer nor reads past the remaining
        // text.
        const auto n = std::min({piece, buffer.size(), rest.size()});
        std::memcpy(buffer.data(), rest.data(), n);
        rest.remove_prefix(n);
        return n;
      };
      EXPECT_EQ(inspect_deck(pieces, c.path), c.expected) << c.name << " in pieces of " << piece;
    }
  }
}

// The manifest must be strict JSON: a byte-order mark, comments, a NUL, trailing text or a number
// that overflows reject the whole manifest, which falls back to the title element and kind "html".
// Only top-level keys count, and slides counts only the outer array's elements, so the nested case
// gives 4.
TEST(InspectDeck, ManifestRulesOfTheJsonReader) {
  const struct {
    const char* name;
    std::string text;
    DeckInfo expected;
  } cases[] = {
      {"byte-order mark",
       with_manifest("\xEF\xBB\xBF{\"title\":\"M\"}"),
       {"From Title", "html", 0, 0}},
      {"NUL after the value",
       with_manifest(std::string("{\"title\":\"M\"}\0x", 15)),
       {"From Title", "html", 0, 0}},
      {"NUL inside a string",
       with_manifest(std::string("{\"title\":\"M\0\"}", 14)),
       {"From Title", "html", 0, 0}},
      {"last value wins over an array",
       with_manifest(R"({"slides":[1,2],"slides":7})"),
       {"Talk", "page", 0, 0}},
      {"nested elements count once",
       with_manifest(R"({"slides":[[1,2],{"a":[3]},"s",null],"external":[]})"),
       {"Talk", "page", 4, 0}},
      {"keys of nested objects are not the manifest's",
       with_manifest(R"({"x":{"title":"No","kind":"no"},"kind":"deck"})"),
       {"Talk", "deck", 0, 0}},
      {"escapes decoded", with_manifest(R"({"title":"a\u00e9\n"})"), {"a\xC3\xA9\n", "page", 0, 0}},
      {"number overflow",
       with_manifest(R"({"title":"M","n":1e999})"),
       {"From Title", "html", 0, 0}},
      {"comments are not JSON",
       with_manifest(R"({"title":"M"/*c*/})"),
       {"From Title", "html", 0, 0}},
      {"title element after the manifest",
       "<script id=\"oxmira-manifest\">{]</script><title>Late</title>",
       {"Late", "html", 0, 0}},
      {"title element inside a broken manifest",
       "<script id=\"oxmira-manifest\">{\"<title>In</title>\":1</script>",
       {"In", "html", 0, 0}},
  };
  // All cases share the path /d/Talk.html, so an accepted manifest without a title yields the stem
  // "Talk".
  for (const auto& c : cases) EXPECT_EQ(inspect_deck(c.text, "/d/Talk.html"), c.expected) << c.name;
}

TEST(InspectDeck, TitlesAndKindsOfMegabytesAreCutOnACharacterBoundary) {
  // Such a title once took the program down (a window title X refuses) and, kept in the
  // library's file, pushed it past the size the library reads, which emptied the library.
  const std::string huge(17u << 20, 'A');
  const std::string long_kind(2000, 'x');
  std::string two_byte;
  for (int i = 0; i < 800; ++i) two_byte += "\u00e9";  // 1600 bytes, so a cut may split one
  struct Case {
    const char* name;
    std::string text;
    std::string title_starts;
    std::string kind_starts;
  };
  const Case cases[] = {
      {"title element", "<title>" + huge + "</title>", "AAAA", "html"},
      {"manifest title", R"(<script id="oxmira-manifest">{"title":")" + huge + R"("}</script>)",
       "AAAA", "page"},
      {"manifest kind", R"(<script id="oxmira-manifest">{"kind":")" + long_kind + R"("}</script>)",
       "Talk", "xxxx"},
      {"two-byte characters", "<title>x" + two_byte + "</title>", "x\u00e9", "html"},
  };
  for (const auto& c : cases) {
    const auto info = inspect_deck(c.text, "/d/Talk.html");
    for (const auto* text : {&info.title, &info.kind}) {
      EXPECT_TRUE(is_valid_utf8(*text)) << c.name;
      EXPECT_LE(text->size(), max_shown_text_bytes + 3) << c.name;
      // Short results such as "html", "page" or "Talk" are never cut, so only long texts must end
      // in the ellipsis.
      if (text->size() > 100) {
        EXPECT_TRUE(text->ends_with("\u2026")) << c.name;
      }
    }
    EXPECT_TRUE(info.title.starts_with(c.title_starts))
        << c.name << ": " << info.title.substr(0, 20);
    EXPECT_TRUE(info.kind.starts_with(c.kind_starts)) << c.name;
  }
  // Up to the limit, a title is kept exactly.
  const std::string longest(max_shown_text_bytes, 'T');
  // A title of exactly max_shown_text_bytes is the boundary case and must come back without an
  // ellipsis.
  EXPECT_EQ(inspect_deck("<title>" + longest + "</title>", "/d/Talk.html").title, longest);
}

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  // The first field of statm is the total program size and is discarded; the second is resident
  // pages, scaled by the page size below.
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(InspectDeck, ATitleElementOfHundredsOfMegabytesIsNotHeld) {
  // Generated as it is read: 256 MB of title, closed or never.
  for (const bool closed : {true, false}) {
    // 256u << 20 is 256 MiB of 'a', produced as the reader asks for it rather than built in
    // memory.
    std::size_t body_left = 256u << 20;
    bool opened = false, ended = false;
    std::size_t peak = 0;
    const auto before = resident_bytes();
    const auto source = [&](std::span<char> buffer) {
      // Sampling memory on every read call records the highest point reached while inspect_deck is
      // still consuming the title.
      peak = std::max(peak, resident_bytes());
      std::size_t n = 0;
      const auto put = [&](std::string_view text) {
        std::memcpy(buffer.data() + n, text.data(), text.size());
        n += text.size();
      };
      // "<title>" is written only on the first call, which assumes that buffer holds at least 7
      // bytes.
      if (!opened) put("<title>");
      opened = true;
      const auto body = std::min(buffer.size() - n, body_left);
      std::memset(buffer.data() + n, 'a', body);
      n += body;
      body_left -= body;
      // The closing tag goes in only when the body is finished and 8 bytes still fit; otherwise a
      // later call writes a body of 0 bytes followed by the tag. Once `ended` is set, or when the
      // title is never closed, every later call returns 0.
      if (body_left == 0 && closed && !ended && buffer.size() - n >= 8) {
        put("</title>");
        ended = true;
      }
      return n;
    };
    const auto info = inspect_deck(source, "/d/Big.html");
    // An unclosed title element is not accepted, so the stem "Big" is used; a closed one is cut to
    // the limit plus the ellipsis.
    EXPECT_EQ(info.title,
              closed ? std::string(max_shown_text_bytes, 'a') + "\u2026" : std::string("Big"));
    // The growth limit of 64 MiB is a quarter of the title. std::min keeps the subtraction from
    // wrapping if resident memory shrank.
    EXPECT_LT(peak - std::min(peak, before), std::size_t{64} << 20) << "the title was held whole";
  }
}

TEST(InspectDeck, AHugeManifestIsCountedWithoutBeingHeld) {
  // 100 MB of manifest, generated as it is read: only the counts may stay behind.
  const std::string head = R"(<script id="oxmira-manifest">{"kind":"deck","slides":[)";
  const std::string element = R"({"notes":"some text that repeats"},)";
  // element is 36 bytes, so (100u << 20) / 36 gives 2912711 array elements, about 100 MiB.
  const std::size_t elements = (100u << 20) / element.size();
  std::size_t sent = 0, offset = 0;
  // The head opens the manifest object and the slides array; offset counts how much of pending has
  // already been copied.
  std::string pending = head;
  const auto source = [&](std::span<char> buffer) {
    std::size_t n = 0;
    while (n < buffer.size()) {
      if (offset == pending.size()) {
        offset = 0;
        if (sent < elements) {
          // The last element is swapped for "0]}</script>". The array then holds elements − 1
          // objects plus the number 0, so the count is still `elements` and no comma is left
          // trailing.
          pending = ++sent == elements ? std::string("0]}</script>") : element;
        } else {
          // With every piece sent, the function returns what it has; every later call finds
          // nothing pending and returns 0.
          pending.clear();
          break;
        }
      }
      const auto take = std::min(buffer.size() - n, pending.size() - offset);
      std::memcpy(buffer.data() + n, pending.data() + offset, take);
      n += take;
      offset += take;
    }
    return n;
  };
  EXPECT_EQ(inspect_deck(source, "/d/Big.html"), (DeckInfo{"Big", "deck", elements, 0}));
}

}  // namespace
}  // namespace oxmira
