#include "decks/window_placement.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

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
    const auto placed = place_within(c.requested, c.area);
    ASSERT_EQ(placed.position.has_value(), c.placed.position.has_value());
    if (placed.position) {
      EXPECT_EQ(placed.position->x, c.placed.position->x);
      EXPECT_EQ(placed.position->y, c.placed.position->y);
    }
    ASSERT_EQ(placed.size.has_value(), c.placed.size.has_value());
    if (placed.size) {
      EXPECT_EQ(placed.size->width, c.placed.size->width);
      EXPECT_EQ(placed.size->height, c.placed.size->height);
    }
  }
}

}  // namespace
}  // namespace oxmira
