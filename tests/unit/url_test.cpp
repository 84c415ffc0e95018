/*
 * Checks that parse_url splits text into a lowercased scheme, whether an authority is present, a
 * host and a path; that url_scheme reads a scheme even from text parse_url rejects; and that
 * file_url_to_path accepts only local file URLs, percent-decoding them. Each test walks a table
 * and tags failures with the input text.
 */
#include "util/url.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

TEST(ParseUrl, ReadsSchemeHostAndPath) {
  const struct {
    const char* text;
    const char* scheme;
    bool authority;
    const char* host;
    const char* path;
  } cases[] = {
      {"oxdeck://d1ab/", "oxdeck", true, "d1ab", "/"},
      {"oxdeck://d1ab", "oxdeck", true, "d1ab", ""},
      {"OXDECK://d1ab//x?q#f", "oxdeck", true, "d1ab", "//x"},
      {"https://user@host:8080/a/b?c", "https", true, "host", "/a/b"},
      {"http://[::1]:80/v6", "http", true, "[::1]", "/v6"},
      {"file:///tmp/x.html", "file", true, "", "/tmp/x.html"},
      {"about:blank", "about", false, "", "blank"},
      {"mailto:a@b.c", "mailto", false, "", "a@b.c"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->has_authority, c.authority) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
  EXPECT_FALSE(parse_url("not a url"));
  // The explicit length keeps the embedded NUL and the text after it inside the view; such input
  // is rejected.
  EXPECT_FALSE(parse_url(std::string_view("oxdeck://d1ab/\0/../other", 25)));
  EXPECT_FALSE(file_url_to_path(std::string_view("file:///tmp/a.html\0.txt", 23)));
  EXPECT_FALSE(parse_url(""));
}

// A scheme must start with a letter and is lowercased, so "1ab:x", ":x" and text with a space
// before the colon yield none.
TEST(UrlScheme, ReadsTheSchemeEvenOfTextThatIsNoValidUri) {
  const struct {
    const char* text;
    std::optional<std::string> scheme;
  } cases[] = {
      {"data:text/html,<b class=\"x\">a b</b>", "data"},
      {"BLOB:oxdeck://d1/x", "blob"},
      {"web+deck.v2-x:y", "web+deck.v2-x"},
      {"about:", "about"},
      {"1ab:x", std::nullopt},
      {":x", std::nullopt},
      {"no scheme", std::nullopt},
      {"a b:c", std::nullopt},
      {"/path:x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_scheme(c.text), c.scheme) << c.text;
  EXPECT_FALSE(parse_url("data:text/html,<b>x</b>")) << "the case url_scheme exists for";
}

TEST(FileUrlToPath, AcceptsLocalFileUrlsOnly) {
  const struct {
    const char* text;
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"file:///tmp/x.html", "/tmp/x.html"},
      {"file://localhost/tmp/a%20b.oxmira", "/tmp/a b.oxmira"},
      {"file:///tmp/caf%C3%A9%FF.html", "/tmp/caf\xC3\xA9\xFF.html"},
      {"file://server/share/x.html", std::nullopt},
      {"https://example.com/x.html", std::nullopt},
      {"file:relative.html", std::nullopt},
      {"file:///tmp/deck.html%00.txt", std::nullopt},
  };
  // Only an empty host or localhost is local; decoded bytes need not be valid UTF-8 (%FF stays a
  // raw byte), but a decoded NUL rejects the URL.
  for (const auto& c : cases) EXPECT_EQ(file_url_to_path(c.text), c.path) << c.text;
}

}  // namespace
}  // namespace oxmira
