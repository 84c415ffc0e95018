/*
 * Checks is_valid_utf8, to_utf8_lossy, which replaces each maximal subpart of an ill-formed
 * sequence with U+FFFD, and valid_utf8_prefix, the length of the valid start. For example
 * "\xE2\x82x" gives one replacement because E2 82 could begin a valid sequence, while the
 * surrogate "\xED\xA0\x80" gives three because ED A0 cannot.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  const struct {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain ascii that is longer than eight bytes", true,
       "plain ascii that is longer than eight bytes"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82"
       "x",
       false,
       "\xEF\xBF\xBD"
       "x"},  // truncated sequence
      {"12345678\xF4\x90\x80\x80", false,
       "12345678\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
      {"end\xF0\x9F\x98", false, "end\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(to_utf8_lossy(c.in), c.lossy) << c.in;
  }
}

// The fast path takes ASCII 64 and 8 bytes at a time: one byte anywhere in a block must stop it.
TEST(Utf8, FindsABadByteAndPassesAGoodSequenceWhereverTheyStandInALongAsciiRun) {
  const std::string ascii(200, 'a');
  // at + 1 < size leaves room for the two-byte sequence, so every position in the 200-byte run is
  // tried.
  for (std::size_t at = 0; at + 1 < ascii.size(); ++at) {
    std::string bad = ascii;
    bad[at] = '\xFF';
    // The valid prefix ends exactly at the bad byte.
    EXPECT_EQ(valid_utf8_prefix(bad), at);
    std::string good = ascii;
    good.replace(at, 2, "\xC3\xA9");
    EXPECT_TRUE(is_valid_utf8(good)) << at;
  }
}

}  // namespace
}  // namespace oxmira
