#pragma once

#include <optional>
#include <vector>

#include "platform/shell.hpp"

// Where deck and presenter windows go on the monitors.
namespace oxmira {

// A window's requested position and size, each optional.
struct Placement {
  std::optional<Point> position;
  std::optional<Size> size;
};

// `requested` kept inside `area`: the size no larger than the area, the position such that the
// window starts within it. Without an area, the request as it is.
Placement place_within(const Placement& requested, const std::optional<Rect>& area);

// A presenter window's place: on the monitor (of `work_areas`) that holds the requested position,
// else on its deck's, and never larger than its deck's work area.
Placement place_presenter(const Placement& requested, const std::vector<Rect>& work_areas,
                          const std::optional<Rect>& deck_area);

// The monitor, of `monitors` numbered from 0, that a deck window goes full screen on: one that
// holds none of its presenter windows, its own (`deck`) when it can. `away` (Present on Other
// Screen) leaves the deck's own monitor too when no presenter window is open.
int presentation_monitor(int monitors, int deck, const std::vector<int>& presenters, bool away);

}  // namespace oxmira
