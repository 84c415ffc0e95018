/*
 * Tables of navigation requests run through the deck navigation policy, the new-window policy and
 * the presenter policy, each given d1ab as the deck's own host. Each row pairs what the GTK shell
 * would report with the expected decision and, where shown, a name for how the request came about.
 * Seen builds the NavigationRequest the policies take, so a deny or refuse row shows which single
 * detail turns a request away.
 */
#include "decks/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

using enum NavigationType;
using enum FrameKind;

// A navigation as the GTK shell reports it: WebKit's type, mouse button and gesture flag, and
// what the shell's own script world saw (the frame of the activated link, and whether a pointer
// rather than a key activated it).
struct Seen {
  const char* url;
  NavigationType type;
  unsigned button;
  bool gesture;
  FrameKind frame;
  bool pointer;

  // Fields in the aggregate order of NavigationRequest: url, type, button, gesture, frame,
  // pointer.
  NavigationRequest request() const { return {url, type, button, gesture, frame, pointer}; }
};

// What WebKitGTK 2.50 reports for each way out that a deck's script was seen to try, next to
// the real clicks that must still work.
TEST(DeckNavigation, OnlyARealMouseClickOnALinkInTheMainFrameReachesTheSystem) {
  using enum DeckNavigation;
  // Handing a URL to the system needs all of these: a link click, a mouse button other than 0, a
  // user gesture, the main frame, a pointer, and a valid http, https, mailto or tel URL in any
  // letter case. Each deny row misses one of them.
  const struct {
    Seen seen;
    DeckNavigation decision;
    const char* vector;
  } cases[] = {
      {{"https://example.com/a", link_clicked, 1, true, main, true}, hand_to_system, "left click"},
      {{"https://example.com/a", link_clicked, 2, true, main, true},
       hand_to_system,
       "middle click"},
      {{"mailto:a@b.c?body=x", link_clicked, 1, true, main, true}, hand_to_system, "mail link"},
      {{"tel:+123", link_clicked, 1, true, main, true}, hand_to_system, "telephone link"},
      {{"HTTP://example.com/", link_clicked, 1, true, main, true}, hand_to_system, "upper case"},
      {{"https://example.com/dl", link_clicked, 1, true, main, true},
       hand_to_system,
       "click on a download link"},
      {{"https://example.com/a", link_clicked, 0, true, unknown, false},
       deny,
       "a.click() in a keydown handler"},
      {{"https://example.com/dl", link_clicked, 0, true, unknown, false},
       deny,
       "script click on a download link"},
      {{"https://example.com/a", other, 0, true, unknown, false},
       deny,
       "location set from requestAnimationFrame or setTimeout after a key"},
      {{"https://example.com/a", other, 0, true, unknown, false},
       deny,
       "location set by the click handler of a real click on no link"},
      {{"https://example.com/a", link_clicked, 0, true, unknown, false},
       deny,
       "a.click() or a dispatched click event in the handler of a real click on no link"},
      {{"https://example.com/a", other, 0, true, unknown, false},
       deny,
       "a presenter window setting opener.location"},
      {{"https://example.com/a", link_clicked, 1, true, main, false},
       deny,
       "Enter on a focused link"},
      {{"https://example.com/a", link_clicked, 1, true, sub, true},
       deny,
       "click on a link in a frame"},
      {{"https://example.com/a", link_clicked, 0, true, main, true},
       deny,
       "a.click() after a real click on the same link"},
      {{"https://example.com/a", link_clicked, 1, false, main, true}, deny, "no gesture"},
      {{"https://example.com/a", link_clicked, 1, true, unknown, true}, deny, "frame unknown"},
      {{"https://exa mple.com/", link_clicked, 1, true, main, true}, deny, "not a URL"},
      {{"file:///etc/passwd", link_clicked, 1, true, main, true}, deny, "file link"},
      {{"ftp://x/", link_clicked, 1, true, main, true}, deny, "ftp link"},
      {{"javascript:alert(1)", link_clicked, 1, true, main, true}, deny, "javascript link"},
      {{"", link_clicked, 1, true, main, true}, deny, "empty"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_deck_navigation(c.seen.request(), "d1ab"), c.decision) << c.vector;
}

TEST(DeckNavigation, TheDeckStaysOnItsOwnPagesAndItsFramesMayAlsoShowDataAndBlob) {
  using enum DeckNavigation;
  // oxdeck URLs with exactly the host d1ab pass in any frame and in any case of the scheme;
  // another host, a longer one or a missing // is denied. about: pages pass, while data: and blob:
  // pass only when the frame is not the main one. A scheme that starts with a digit or is empty is
  // denied.
  const struct {
    const char* url;
    FrameKind frame;
    DeckNavigation decision;
  } cases[] = {
      {"oxdeck://d1ab/", main, allow},
      {"oxdeck://d1ab/index.html?x#y", sub, allow},
      {"oxdeck://d1ab/missing.png", unknown, allow},
      {"OXDECK://d1ab/", main, allow},
      {"oxdeck://d2cd/", main, deny},
      {"oxdeck://d2cd/", sub, deny},
      {"oxdeck://d1abx/", unknown, deny},
      {"oxdeck:d1ab", unknown, deny},
      {"about:blank", main, allow},
      {"about:srcdoc", sub, allow},
      {"data:text/html,hi", main, deny},
      {"data:text/html,hi", sub, allow},
      {"data:text/html,hi", unknown, allow},  // asked again with the frame known
      {"data:text/html,<b class=\"x\">a b</b>", sub, allow},
      {"DATA:text/plain,x", sub, allow},
      {"blob:oxdeck://d1ab/0b4f", main, deny},
      {"blob:oxdeck://d1ab/0b4f", sub, allow},
      {"blob:null/0b4f", unknown, allow},
      {"https://example.com/", sub, deny},
      {"file:///etc/passwd", sub, deny},
      {"javascript:alert(1)", sub, deny},
      {"1data:x", sub, deny},
      {":x", sub, deny},
  };
  // The designated initializer leaves type, button, gesture and pointer at their defaults.
  for (const auto& c : cases)
    EXPECT_EQ(decide_deck_navigation({.url = c.url, .frame = c.frame}, "d1ab"), c.decision)
        << c.url << " frame " << static_cast<int>(c.frame);
}

TEST(NewWindowPolicy, PresentersForBlankPagesAndTheDecksOwnUpToACap) {
  using enum NewWindowChoice;
  // A presenter is granted for about: pages and the deck's own pages while fewer than four are
  // open: three open still allows one, four refuse it. A real click on a target=_blank link goes
  // to the system even with four open, and any other way to a foreign, data: or blob: window is
  // refused.
  const struct {
    Seen seen;
    int open_presenters;
    NewWindowChoice choice;
    const char* vector;
  } cases[] = {
      {{"about:blank", other, 0, false, unknown, false}, 0, presenter, "window.open()"},
      {{"about:presenter", other, 0, true, unknown, false}, 3, presenter, "the fourth"},
      {{"about:blank", other, 0, true, unknown, false}, 4, refuse, "a fifth"},
      {{"about:blank", other, 0, true, unknown, false}, 9, refuse, "a storm"},
      {{"oxdeck://d1ab/?view=presenter#3", other, 0, true, unknown, false},
       0,
       presenter,
       "the deck's own page"},
      {{"oxdeck://d1ab/index.html?receiver", link_clicked, 0, true, unknown, false},
       3,
       presenter,
       "the deck's own page by a script's link"},
      {{"oxdeck://d1ab/", other, 0, true, unknown, false}, 4, refuse, "the deck's own, a fifth"},
      {{"oxdeck://d2cd/", link_clicked, 1, true, main, true}, 0, refuse, "another deck"},
      {{"oxdeck://d1abx/", other, 0, true, unknown, false}, 0, refuse, "a longer host"},
      {{"https://example.com/", link_clicked, 1, true, main, true},
       4,
       hand_to_system,
       "click on a target=_blank link"},
      {{"https://example.com/", link_clicked, 1, true, main, false},
       0,
       refuse,
       "Enter on a focused target=_blank link"},
      {{"https://example.com/", link_clicked, 0, true, unknown, false},
       0,
       refuse,
       "script click on a target=_blank link"},
      {{"mailto:a@b.c?body=secret", other, 0, true, unknown, false},
       0,
       refuse,
       "window.open(mailto) in a key handler"},
      {{"https://example.com/", link_clicked, 1, true, sub, true},
       0,
       refuse,
       "click on a target=_blank link in a frame"},
      {{"data:text/html,x", other, 0, true, unknown, false}, 0, refuse, "a data: window"},
      {{"blob:oxdeck://d1ab/0b4f", other, 0, true, unknown, false}, 0, refuse, "a blob: window"},
      {{"", other, 0, false, unknown, false}, 0, refuse, "empty"},
  };
  for (const auto& c : cases) {
    // Default-constructed and then filled, so any other field of NewWindowRequest keeps its
    // default.
    NewWindowRequest request;
    request.navigation = c.seen.request();
    request.open_presenters = c.open_presenters;
    EXPECT_EQ(decide_new_window(request, "d1ab"), c.choice) << c.vector;
  }
}

TEST(PresenterPolicy, StaysOnAboutPagesAndItsDecksOwnAndHandsNothingOut) {
  // Presenters keep to about: pages and their deck's own pages, and take data: only in a frame.
  // Even a real click on a web or mail link is refused instead of being handed out.
  const struct {
    NavigationRequest request;
    bool allowed;
  } cases[] = {
      {{.url = "about:blank"}, true},
      {{.url = "about:srcdoc", .frame = sub}, true},
      {{.url = "oxdeck://d1ab/?view=presenter"}, true},
      {{.url = "oxdeck://d1ab/?receiver&n=2", .frame = sub}, true},
      {{.url = "data:text/html,x", .frame = sub}, true},
      {{.url = "data:text/html,x", .frame = main}, false},
      {{.url = "oxdeck://d2cd/"}, false},
      {{.url = "oxdeck://d2cd/", .frame = sub}, false},
      {{"https://example.com/", link_clicked, 1, true, main, true}, false},
      {{"mailto:a@b.c", link_clicked, 1, true, main, true}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(presenter_may_navigate(c.request, "d1ab"), c.allowed) << c.request.url;
}

}  // namespace
}  // namespace oxmira
