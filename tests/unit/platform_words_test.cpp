/*
 * Checks the per-desktop word tables returned by words_for: each desktop has its own "not a deck"
 * message (a format string with one path placeholder), UTF-8 error text, reveal-command label and
 * open shortcut, the shortcut being a modifier followed by "O". It also checks that platform_words
 * returns the table for the platform the build targets.
 */
#include "system/platform_words.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace oxmira {
namespace {

// Each desktop's words, and which of them this build speaks.
TEST(PlatformWords, EachDesktopHasItsOwnWords) {
  // One row per desktop; the macOS message lists only .oxmira and .html, while the Linux one also
  // lists .htm.
  struct Row {
    Desktop desktop;
    std::string not_a_deck, not_utf8, reveal, open_key;
  };
  const Row rows[] = {
      {Desktop::macos, "/d/a.txt is not an Oxmira deck. Oxmira opens .oxmira and .html files.",
       "stream did not contain valid UTF-8", "Show in Finder", "\u2318"},
      {Desktop::linux_desktop,
       "/d/a.txt is not an Oxmira deck. Oxmira opens .oxmira, .html and .htm files.",
       "the file is not UTF-8 text", "Show in Files", "Ctrl"},
  };
  for (const auto& row : rows) {
    const auto& words = words_for(row.desktop);
    SCOPED_TRACE(row.reveal);
    // The format string is read from the table at run time, so fmt::runtime is needed to skip
    // compile-time checking.
    EXPECT_EQ(fmt::format(fmt::runtime(words.not_a_deck), "/d/a.txt"), row.not_a_deck);
    EXPECT_EQ(words.not_utf8, row.not_utf8);
    EXPECT_EQ(words.reveal, row.reveal);
    EXPECT_EQ(words.open_keys[0], row.open_key);
    EXPECT_EQ(words.open_keys[1], "O");
  }
#ifdef __APPLE__
  // Comparing addresses proves platform_words hands back the same table object that words_for
  // returns, not a copy.
  EXPECT_EQ(&platform_words(), &words_for(Desktop::macos));
#else
  EXPECT_EQ(&platform_words(), &words_for(Desktop::linux_desktop));
#endif
}

}  // namespace
}  // namespace oxmira
