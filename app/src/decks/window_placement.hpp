#pragma once

#include <optional>

#include "platform/shell.hpp"

namespace oxmira {

// A window's requested position and size, each optional.
struct Placement {
  std::optional<Point> position;
  std::optional<Size> size;
};

// `requested` kept inside `area`: the size no larger than the area, the position such that the
// window starts within it. Without an area, the request as it is.
Placement place_within(const Placement& requested, const std::optional<Rect>& area);

}  // namespace oxmira
