#pragma once

#include <optional>
#include <string>

namespace oxmira {

// What a deck's own @page rule says, as the page reports it (untrusted text).
struct PageStyle {
  std::string size;
  std::string margin_top, margin_right, margin_bottom, margin_left;
};

// A sheet of paper for printing, in points, and the width its content box has in CSS pixels.
struct PageLayout {
  double width = 0, height = 0;
  double top = 0, right = 0, bottom = 0, left = 0;
  double content_width = 0;

  bool operator==(const PageLayout&) const = default;
};

// The paper a deck asks for with `@page { size: ... }`, or nothing when it names none (or
// nothing sensible) and the printer's default stands. A CSS pixel is 0.75 pt, as in every
// browser. Margins it leaves out are 0.
std::optional<PageLayout> page_layout(const PageStyle& style);

}  // namespace oxmira
