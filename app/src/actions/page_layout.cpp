/*
 * Turns a deck's @page size and margin text into a sheet for printing. sheet_size reads the size
 * either as one or two CSS lengths or as a named paper with an optional orientation. page_layout
 * then rejects sheets outside the allowed range, zeroes margins it cannot use, and converts
 * everything to points, except the content width, which stays in CSS pixels.
 */
#include "actions/page_layout.hpp"

#include <array>
#include <charconv>
#include <sstream>
#include <string_view>
#include <vector>

namespace oxmira {
namespace {

constexpr double points_per_css_pixel = 0.75;
// Smaller or larger sheets are not slides: below an inch, above five metres.
constexpr double min_side = 96, max_side = 20000;  // CSS pixels

struct Unit {
  std::string_view name;
  double css_pixels;
};
// CSS pixels per unit at 96 per inch: 1cm is 96/2.54, about 37.8 px, and 12pt is 16 px. Names are
// lower case because the unit text is lowered before it is matched.
constexpr std::array<Unit, 7> units{{{"px", 1},
                                     {"in", 96},
                                     {"cm", 96 / 2.54},
                                     {"mm", 96 / 25.4},
                                     {"q", 96 / 101.6},
                                     {"pt", 96.0 / 72},
                                     {"pc", 16}}};

struct NamedSize {
  std::string_view name;
  double width, height;  // millimetres, portrait
};
constexpr std::array<NamedSize, 10> named_sizes{{{"a5", 148, 210},
                                                 {"a4", 210, 297},
                                                 {"a3", 297, 420},
                                                 {"b5", 176, 250},
                                                 {"b4", 250, 353},
                                                 {"jis-b5", 182, 257},
                                                 {"jis-b4", 257, 364},
                                                 {"letter", 215.9, 279.4},
                                                 {"legal", 215.9, 355.6},
                                                 {"ledger", 279.4, 431.8}}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A non-negative CSS length in CSS pixels; a bare 0 counts.
std::optional<double> css_pixels(std::string_view text) {
  double number = 0;
  // The fixed format reads no exponent, so "1e2mm" stops at "e" and fails on the unit "e2mm".
  // "12.5MM" gives 12.5 times 96/25.4, about 47.2 px.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
  if (error != std::errc{} || number < 0) return std::nullopt;
  const std::string unit = lower(std::string_view(end, text.data() + text.size()));
  // A number without a unit is accepted only when it is 0, as in CSS.
  if (unit.empty()) return number == 0 ? std::optional(0.0) : std::nullopt;
  for (const auto& each : units)
    if (unit == each.name) return number * each.css_pixels;
  return std::nullopt;
}

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{lower(text)};
  std::vector<std::string> out;
  // Stops after three words: a third word is enough for sheet_size to reject the text, and the
  // rest is never split.
  for (std::string word; in >> word && out.size() < 3;) out.push_back(word);
  return out;
}

// Width and height in CSS pixels from the `size` descriptor.
std::optional<std::pair<double, double>> sheet_size(std::string_view size) {
  const auto parts = words(size);
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  // When the first word is a length, the second must be one too, so "10cm landscape" fails. A
  // single length gives a square sheet.
  if (const auto width = css_pixels(parts[0])) {
    const auto height = parts.size() == 2 ? css_pixels(parts[1]) : width;
    if (!height) return std::nullopt;
    return std::pair{*width, *height};
  }
  std::optional<std::pair<double, double>> paper;
  std::optional<bool> landscape;
  for (const auto& part : parts) {
    // Only the first orientation word is taken as one; a repeat falls through to the paper lookup
    // and is rejected there.
    if ((part == "landscape" || part == "portrait") && !landscape) {
      landscape = part == "landscape";
      continue;
    }
    const NamedSize* named = nullptr;
    for (const auto& each : named_sizes)
      if (part == each.name) named = &each;
    // An unknown word, or a second paper name, rejects the whole size.
    if (!named || paper) return std::nullopt;
    paper = std::pair{named->width * 96 / 25.4, named->height * 96 / 25.4};
  }
  if (!paper) paper = std::pair{210 * 96 / 25.4, 297 * 96 / 25.4};  // an orientation alone
  // "landscape" alone gives an A4 sheet turned sideways, about 1122.5 by 793.7 px.
  if (landscape.value_or(false)) std::swap(paper->first, paper->second);
  return paper;
}

}  // namespace

std::optional<PageLayout> page_layout(const PageStyle& style) {
  // Over-long text is rejected before it is split into words.
  if (style.size.size() > 100) return std::nullopt;
  const auto size = sheet_size(style.size);
  if (!size) return std::nullopt;
  const auto [width, height] = *size;
  if (width < min_side || height < min_side || width > max_side || height > max_side)
    return std::nullopt;
  // A margin that is missing, unreadable or eats half the sheet is left at 0.
  auto margin = [](const std::string& text, double side) {
    const auto value = text.size() <= 32 ? css_pixels(text) : std::nullopt;
    // On a sheet 793.7 px wide, a 1in margin (96 px) is below half the width (396.9) and is kept;
    // a 5in margin (480 px) is not and becomes 0.
    return value && *value < side / 2 ? *value : 0.0;
  };
  const double top = margin(style.margin_top, height), right = margin(style.margin_right, width),
               bottom = margin(style.margin_bottom, height),
               left = margin(style.margin_left, width);
  // Example: a 793.7 px wide sheet with 96 px side margins gives width 595.3 pt and content_width
  // 601.7 px.
  return PageLayout{.width = width * points_per_css_pixel,
                    .height = height * points_per_css_pixel,
                    .top = top * points_per_css_pixel,
                    .right = right * points_per_css_pixel,
                    .bottom = bottom * points_per_css_pixel,
                    .left = left * points_per_css_pixel,
                    .content_width = width - left - right};
}

}  // namespace oxmira
