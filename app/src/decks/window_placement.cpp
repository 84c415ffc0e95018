/*
 * Computes where deck and presenter windows go from plain rectangles and monitor indices.
 * place_within clamps a requested size, then a position, into one area. place_presenter uses it
 * twice, first to cap the size by the deck's area and then to place the window on the chosen
 * monitor. presentation_monitor picks a full-screen monitor from a count and the monitors
 * presenters occupy.
 */
#include "decks/window_placement.hpp"

#include <algorithm>

namespace oxmira {
namespace {

bool contains(const Rect& area, const Point& point) {
  return point.x >= area.x && point.x < area.x + area.width && point.y >= area.y &&
         point.y < area.y + area.height;
}

}  // namespace

Placement place_within(const Placement& requested, const std::optional<Rect>& area) {
  // An area with no width or height would leave std::clamp with an empty range, so the request
  // passes through unchanged.
  if (!area || area->width <= 0 || area->height <= 0) return requested;
  Placement placed = requested;
  if (placed.size) {
    placed.size->width = std::clamp(placed.size->width, 1, area->width);
    placed.size->height = std::clamp(placed.size->height, 1, area->height);
  }
  if (placed.position) {
    // Without a size the window is treated as 1x1, so the position may reach the area's last
    // pixel.
    const Size size = placed.size.value_or(Size{1, 1});
    // For an area at x 0 with width 1920 and a window 800 wide, a requested x of 1500 becomes
    // 1120, so the window ends at the area's edge.
    placed.position->x =
        std::clamp(placed.position->x, area->x, area->x + area->width - size.width);
    placed.position->y =
        std::clamp(placed.position->y, area->y, area->y + area->height - size.height);
  }
  return placed;
}

Placement place_presenter(const Placement& requested, const std::vector<Rect>& work_areas,
                          const std::optional<Rect>& deck_area) {
  std::optional<Rect> target = deck_area;
  if (requested.position)
    for (const auto& area : work_areas)
      if (contains(area, *requested.position)) target = area;
  // The size is capped by the deck's area first, so the presenter is never larger than it, even on
  // a bigger monitor.
  const auto sized = place_within({std::nullopt, requested.size}, deck_area);
  return place_within({requested.position, sized.size}, target);
}

int presentation_monitor(int monitors, int deck, const std::vector<int>& presenters, bool away) {
  if (monitors <= 1) return std::max(deck, 0);
  std::vector<int> taken = presenters;
  // With no presenters, `away` marks the deck's own monitor as taken so that another one is
  // chosen.
  if (away && presenters.empty()) taken.push_back(deck);
  const auto free = [&](int monitor) {
    return std::find(taken.begin(), taken.end(), monitor) == taken.end();
  };
  // With 3 monitors, deck 1 and presenters {1}, the deck's monitor is not free and the loop below
  // returns 0.
  if (deck >= 0 && deck < monitors && free(deck)) return deck;
  for (int monitor = 0; monitor < monitors; ++monitor)
    if (free(monitor)) return monitor;
  // A presenter window on every monitor: away from the deck's own when asked to.
  for (int monitor = 0; away && monitor < monitors; ++monitor)
    if (monitor != deck) return monitor;
  // A negative deck index (unknown) falls back to monitor 0.
  return std::max(deck, 0);
}

}  // namespace oxmira
