#include "decks/window_placement.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

void expect_placed(const Placement& placed, const Placement& expected) {
  ASSERT_EQ(placed.position.has_value(), expected.position.has_value());
  if (placed.position) {
    EXPECT_EQ(placed.position->x, expected.position->x);
    EXPECT_EQ(placed.position->y, expected.position->y);
  }
  ASSERT_EQ(placed.size.has_value(), expected.size.has_value());
  if (placed.size) {
    EXPECT_EQ(placed.size->width, expected.size->width);
    EXPECT_EQ(placed.size->height, expected.size->height);
  }
}

TEST(WindowPlacement, KeepsTheRequestedGeometryInsideTheWorkArea) {
  const Rect laptop{0, 0, 1920, 1040};
  const Rect projector{1920, 0, 1280, 1024};
  const struct {
    Placement requested;
    std::optional<Rect> area;
    Placement placed;
  } cases[] = {
      {{Point{100, 100}, Size{300, 200}}, laptop, {Point{100, 100}, Size{300, 200}}},
      {{std::nullopt, Size{100000, 100000}}, laptop, {std::nullopt, Size{1920, 1040}}},
      {{Point{-50, 5000}, Size{300, 200}}, laptop, {Point{0, 840}, Size{300, 200}}},
      {{Point{0, 0}, Size{2000, 300}}, projector, {Point{1920, 0}, Size{1280, 300}}},
      {{Point{5000, 10}, std::nullopt}, projector, {Point{3199, 10}, std::nullopt}},
      {{std::nullopt, Size{0, -5}}, laptop, {std::nullopt, Size{1, 1}}},
      {{Point{-9, -9}, Size{100000, 5}}, std::nullopt, {Point{-9, -9}, Size{100000, 5}}},
  };
  for (const auto& c : cases) {
    expect_placed(place_within(c.requested, c.area), c.placed);
  }
}

TEST(WindowPlacement, PresentersGoToTheMonitorTheyAskForAtMostTheDecksSize) {
  const Rect laptop{0, 0, 1920, 1040};
  const Rect projector{1920, 0, 1280, 1024};
  const std::vector<Rect> areas{laptop, projector};
  const struct {
    Placement requested;
    std::optional<Rect> deck_area;
    Placement placed;
  } cases[] = {
      // On the laptop while the deck is on the projector: the laptop's work area holds it.
      {{Point{100, 100}, Size{1600, 900}}, projector, {Point{100, 100}, Size{1280, 900}}},
      {{Point{1800, 900}, Size{400, 300}}, projector, {Point{1520, 740}, Size{400, 300}}},
      {{Point{2000, 50}, Size{800, 600}}, laptop, {Point{2000, 50}, Size{800, 600}}},
      // Off every monitor: onto the deck's.
      {{Point{-4000, -4000}, Size{300, 200}}, projector, {Point{1920, 0}, Size{300, 200}}},
      {{std::nullopt, Size{5000, 5000}}, laptop, {std::nullopt, Size{1920, 1040}}},
      {{Point{10, 10}, std::nullopt}, std::nullopt, {Point{10, 10}, std::nullopt}},
  };
  for (const auto& c : cases) {
    expect_placed(place_presenter(c.requested, areas, c.deck_area), c.placed);
  }
}

TEST(PresentationMonitor, TheSlidesGoWhereNoPresenterWindowIs) {
  const struct {
    int monitors;
    int deck;
    std::vector<int> presenters;
    bool away;
    int chosen;
  } cases[] = {
      {1, 0, {}, false, 0},                             // one monitor: where it is
      {1, 0, {0}, true, 0},                             // one monitor, even when asked to go away
      {2, 0, {}, false, 0},                             // the page asks, no presenter: where it is
      {2, 0, {}, true, 1},                              // Present on Other Screen, no presenter
      {2, 1, {}, true, 0},      {2, 0, {0}, false, 1},  // the presenter shares the deck's monitor
      {2, 1, {0}, false, 1},                            // the presenter is on the other one already
      {2, 1, {0}, true, 1},     {3, 0, {0, 1}, false, 2},
      {2, 0, {0, 1}, false, 0},  // presenters everywhere: stay
      {2, 0, {0, 1}, true, 1},   // ... unless asked to go away
      {2, -1, {}, false, 0},     // the deck's monitor unknown
  };
  for (const auto& c : cases)
    EXPECT_EQ(presentation_monitor(c.monitors, c.deck, c.presenters, c.away), c.chosen)
        << c.monitors << " monitors, deck on " << c.deck << ", away " << c.away;
}

}  // namespace
}  // namespace oxmira
