#include "decks/deck_protocol.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <future>

#include "app.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Compared with vector equality, so names, values and their order must all match.
Headers expected_headers(std::string_view csp) {
  return {{"Content-Type", "text/html; charset=utf-8"},
          {"Content-Security-Policy", std::string(csp)},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"}};
}

// The bytes a streamed body gives, read as the web view would.
std::string body_text(SchemeResponse& response) {
  // A response without a body, as every 404 here is, reads as empty text.
  if (!response.body) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    // Capping each read at the bytes still owed keeps data appended after the request out of the
    // body. A want of 0 ends the loop without calling read at all.
    const auto want = std::min<std::uint64_t>(sizeof buffer, response.body->length - text.size());
    const auto got = want == 0 ? 0 : ::read(response.body->fd.get(), buffer, want);
    // read gives 0 when the file has shrunk below the recorded length, and −1 on an error; either
    // ends the text early.
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

class ServeDeckTest : public ::testing::Test {
 protected:
  ServeDeckTest() {
    deck = dir.write("deck.oxmira", "<p>first</p>");
    other = dir.write("other.html", "<p>other</p>");
    // Registers the two decks by editing the App's deck map through decks.with.
    app->state().decks.with([&](auto& decks) {
      decks["d1ab"] = OpenDeck{deck, false, ""};
      decks["d2cd"] = OpenDeck{other, true, ""};
    });
  }
  test::TempDir dir;
  std::filesystem::path deck, other;
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  std::shared_ptr<App> app = App::create(shell);
};

// Only the root, an empty path or /index.html is served, with any query or fragment. User info and
// port do not matter, but the host is compared case-sensitively, and extra slashes or other names
// give 404.
TEST_F(ServeDeckTest, ServesTheDeckRootAndNothingElse) {
  const struct {
    const char* uri;
    int status;
  } cases[] = {
      {"oxdeck://d1ab/", 200},
      {"oxdeck://d1ab", 200},
      {"oxdeck://d1ab/index.html", 200},
      {"oxdeck://d1ab/?slide=3", 200},
      {"oxdeck://d1ab/index.html?x=1#top", 200},
      {"oxdeck://d1ab/#frag", 200},
      {"oxdeck://user@d1ab:8080/", 200},
      {"oxdeck://d1ab/index.htm", 404},
      {"oxdeck://d1ab/other.html", 404},
      {"oxdeck://d1ab/assets/logo.png", 404},
      {"oxdeck://d1ab//", 404},
      {"oxdeck://d1ab/index.html/", 404},
      {"oxdeck://D1AB/", 404},
      {"oxdeck://d9/", 404},
      {"oxdeck:/d1ab/", 404},
      {"oxdeck:d1ab", 404},
      {"not a url", 404},
  };
  for (const auto& c : cases) {
    auto response = serve_deck(*app, c.uri);
    EXPECT_EQ(response.status, c.status) << c.uri;
    if (c.status == 200) {
      EXPECT_EQ(response.headers, expected_headers(CSP_STRICT)) << c.uri;
      EXPECT_EQ(body_text(response), "<p>first</p>") << c.uri;
    } else {
      // A failed request carries neither headers nor a body.
      EXPECT_TRUE(response.headers.empty()) << c.uri;
      EXPECT_FALSE(response.body) << c.uri;
    }
  }
}

TEST_F(ServeDeckTest, PolicyFollowsEachDecksPermission) {
  EXPECT_EQ(serve_deck(*app, "oxdeck://d2cd/").headers, expected_headers(CSP_OPEN));
  EXPECT_EQ(serve_deck(*app, "oxdeck://d1ab/").headers, expected_headers(CSP_STRICT));
}

// The file is opened anew on each request, so edits appear at once, and removing either the file
// or the map entry gives 404.
TEST_F(ServeDeckTest, ReadsTheFileAnewForEveryRequest) {
  dir.write("deck.oxmira", "<p>edited</p>");
  auto edited = serve_deck(*app, "oxdeck://d1ab/");
  EXPECT_EQ(body_text(edited), "<p>edited</p>");
  std::filesystem::remove(deck);
  const auto gone = serve_deck(*app, "oxdeck://d1ab/");
  EXPECT_EQ(gone.status, 404);
  EXPECT_FALSE(gone.body);
  app->state().decks.with([](auto& decks) { decks.erase("d2cd"); });
  EXPECT_EQ(serve_deck(*app, "oxdeck://d2cd/").status, 404);
}

TEST_F(ServeDeckTest, TheBodyEndsAtTheLengthTheFileHadWhenTheRequestBegan) {
  auto grown = serve_deck(*app, "oxdeck://d1ab/");
  { std::ofstream(deck, std::ios::app) << "<p>appended while served</p>"; }
  // 12 is the size of "<p>first</p>", the file's length before the append.
  EXPECT_EQ(grown.body->length, 12u);
  EXPECT_EQ(body_text(grown), "<p>first</p>");

  auto shrunk = serve_deck(*app, "oxdeck://d1ab/");
  std::filesystem::resize_file(deck, 3);
  // After the file is cut to 3 bytes, the read hits end-of-file early, so the body ends at "<p>".
  EXPECT_EQ(body_text(shrunk), "<p>");

  auto deleted = serve_deck(*app, "oxdeck://d1ab/");
  std::filesystem::remove(deck);
  EXPECT_EQ(body_text(deleted), "<p>");  // the open file outlives its name
}

TEST_F(ServeDeckTest, AFileTooLargeToHoldIsNotServed) {
  const auto huge = dir / "huge.html";
  std::ofstream{huge};
  // resize_file makes a 1 TiB file without writing data; serving it must fail with 404.
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);  // sparse: 1 TB claimed
  app->state().decks.with([&](auto& decks) { decks["dhuge"] = OpenDeck{huge, false, ""}; });
  EXPECT_EQ(serve_deck(*app, "oxdeck://dhuge/").status, 404);
}

TEST_F(ServeDeckTest, HandlerAnswersOnAnotherThread) {
  std::promise<std::pair<SchemeResponse, std::thread::id>> answer;
  // The promise carries both the response and the id of the thread that ran the callback back to
  // this thread.
  handle_deck_request(*app, "oxdeck://d1ab/", "deck-d1ab", [&](SchemeResponse response) {
    answer.set_value({std::move(response), std::this_thread::get_id()});
  });
  auto [response, thread] = answer.get_future().get();
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(thread != std::this_thread::get_id());
}

TEST(DeckUrl, IsSchemeHostAndSlash) {
  EXPECT_EQ(deck_url("d1f00"), "oxdeck://d1f00/");
}

// A request is served only from the window named "deck-" followed by exactly that deck's id. Any
// other name gives 404, even for a valid URL.
TEST_F(ServeDeckTest, OnlyTheDecksOwnWindowIsServedItsDeck) {
  struct Case {
    const char* uri;
    const char* from_window;
    int status;
  };
  const Case cases[] = {
      {"oxdeck://d1ab/", "deck-d1ab", 200},
      {"oxdeck://d2cd/", "deck-d2cd", 200},
      {"oxdeck://d2cd/", "deck-d1ab", 404},  // another open deck
      {"oxdeck://d1ab/", "deck-d2cd", 404},
      {"oxdeck://d1ab/", "", 404},  // a page the shell cannot place
      {"oxdeck://d1ab/", "main", 404},
      {"oxdeck://d1ab/", "d1ab", 404},
      {"oxdeck://d1ab/", "deck-d1abc", 404},
      {"oxdeck:d1ab", "deck-", 404},
      {"not a url", "deck-", 404},
  };
  for (const auto& c : cases) {
    std::promise<SchemeResponse> answer;
    handle_deck_request(*app, c.uri, c.from_window,
                        [&](SchemeResponse response) { answer.set_value(std::move(response)); });
    const auto response = answer.get_future().get();
    EXPECT_EQ(response.status, c.status) << c.uri << " from " << c.from_window;
    // A body is present exactly when the status is 200.
    EXPECT_EQ(response.body.has_value(), c.status == 200) << c.uri << " from " << c.from_window;
  }
}

}  // namespace
}  // namespace oxmira
