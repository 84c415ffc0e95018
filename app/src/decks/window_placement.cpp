#include "decks/window_placement.hpp"

#include <algorithm>

namespace oxmira {

Placement place_within(const Placement& requested, const std::optional<Rect>& area) {
  if (!area || area->width <= 0 || area->height <= 0) return requested;
  Placement placed = requested;
  if (placed.size) {
    placed.size->width = std::clamp(placed.size->width, 1, area->width);
    placed.size->height = std::clamp(placed.size->height, 1, area->height);
  }
  if (placed.position) {
    const Size size = placed.size.value_or(Size{1, 1});
    placed.position->x =
        std::clamp(placed.position->x, area->x, area->x + area->width - size.width);
    placed.position->y =
        std::clamp(placed.position->y, area->y, area->y + area->height - size.height);
  }
  return placed;
}

}  // namespace oxmira
