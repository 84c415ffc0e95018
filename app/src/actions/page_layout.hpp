#pragma once

#include <optional>
#include <string>

namespace oxmira {

// What a deck's own @page rule says, as the page reports it (untrusted text).
struct PageStyle {
  std::string size;
  std::string margin_top, margin_right, margin_bottom, margin_left;
};

// A sheet of paper for printing, in points.
struct PageLayout {
  double width = 0, height = 0;
  double top = 0, right = 0, bottom = 0, left = 0;

  bool operator==(const PageLayout&) const = default;
};

// The paper a deck asks for with `@page { size: ... }`, or nothing when it names none (or
// nothing sensible) and the printer's default stands. WebKit lays a printed page out at 1.25
// CSS pixels per point, so the paper gets 0.8 pt per CSS pixel: a slide sized for the page
// then fills exactly one sheet. Margins it leaves out are 0.
std::optional<PageLayout> page_layout(const PageStyle& style);

}  // namespace oxmira
