/*
 * Table-driven test of page_layout, which turns a PageStyle (a size string plus top, right, bottom
 * and left margin strings) into page width, height and margins in points and a content width in
 * CSS pixels, or into nothing when the size is unusable. Each row pairs a style with its expected
 * layout. For example "800px 450px" with margins 10, 20, 10 and 30 px gives 600 by 337.5 pt,
 * margins 7.5, 15, 7.5 and 22.5 pt and a content width of 800 − 20 − 30 = 750 px. Named sizes such
 * as a4 or letter, orientation words in either order, a lone "landscape" meaning A4 landscape,
 * single values giving square pages, and refusals of malformed or out-of-range sizes are all
 * covered.
 */
#include "actions/page_layout.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

TEST(PageLayout, FollowsTheDecksPageRule) {
  const double mm = 72 / 25.4;  // points per millimetre
  const double in = 96;         // CSS pixels per inch
  // In the case "10in" with margins "0.5in", "0", "1pt" and "12mm", the single value makes a 720
  // pt square, the margins become 36, 0, 1 and about 34.02 pt, and only the left margin reduces
  // the content width: 960 − 12·96/25.4 ≈ 914.65 px.
  const struct {
    PageStyle style;
    std::optional<PageLayout> layout;
  } cases[] = {
      // A CSS pixel is 0.75 pt; the content box keeps its width in CSS pixels.
      {{"800px 450px", "0px", "0px", "0px", "0px"}, PageLayout{600, 337.5, 0, 0, 0, 0, 800}},
      {{"1280PX 720px", "", "", "", ""}, PageLayout{960, 540, 0, 0, 0, 0, 1280}},
      {{"612pt 792pt", "", "", "", ""}, PageLayout{612, 792, 0, 0, 0, 0, 816}},
      {{"13.333in 7.5in", "", "", "", ""}, PageLayout{959.976, 540, 0, 0, 0, 0, 13.333 * in}},
      {{"25.4cm 19.05cm", "", "", "", ""}, PageLayout{720, 540, 0, 0, 0, 0, 960}},
      {{"10in", "0.5in", "0", "1pt", "12mm"},
       PageLayout{720, 720, 36, 0, 1, 12 * mm, 10 * in - 12 * in / 25.4}},
      {{"a4", "", "", "", ""}, PageLayout{210 * mm, 297 * mm, 0, 0, 0, 0, 210 * in / 25.4}},
      {{"A4 landscape", "", "", "", ""},
       PageLayout{297 * mm, 210 * mm, 0, 0, 0, 0, 297 * in / 25.4}},
      {{"landscape letter", "", "", "", ""}, PageLayout{792, 612, 0, 0, 0, 0, 11 * in}},
      {{"letter portrait", "", "", "", ""}, PageLayout{612, 792, 0, 0, 0, 0, 8.5 * in}},
      {{"landscape", "", "", "", ""}, PageLayout{297 * mm, 210 * mm, 0, 0, 0, 0, 297 * in / 25.4}},
      {{"800px 450px", "300px", "auto", "5%", "-1px"}, PageLayout{600, 337.5, 0, 0, 0, 0, 800}},
      {{"800px 450px", "10px", "20px", "10px", "30px"},
       PageLayout{600, 337.5, 7.5, 15, 7.5, 22.5, 750}},
      {{"auto", "", "", "", ""}, std::nullopt},
      {{"", "", "", "", ""}, std::nullopt},
      {{"800px 450px 3px", "", "", "", ""}, std::nullopt},
      {{"a4 a5", "", "", "", ""}, std::nullopt},
      {{"landscape portrait", "", "", "", ""}, std::nullopt},
      {{"800 450", "", "", "", ""}, std::nullopt},
      {{"-800px 450px", "", "", "", ""}, std::nullopt},
      {{"10px 450px", "", "", "", ""}, std::nullopt},
      {{"100000px 450px", "", "", "", ""}, std::nullopt},
      {{"1e3px", "", "", "", ""}, std::nullopt},
      {{"calc(800px) 450px", "", "", "", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto layout = page_layout(c.style);
    // Presence is asserted before anything else so that a missing layout is never dereferenced;
    // the size string identifies the failing row.
    ASSERT_EQ(layout.has_value(), c.layout.has_value()) << c.style.size;
    if (!layout) continue;
    // All seven fields are compared within 1e-6 because the unit conversions divide by 25.4 and by
    // 0.75.
    for (const auto& [got, want] : {std::pair{layout->width, c.layout->width},
                                    {layout->height, c.layout->height},
                                    {layout->top, c.layout->top},
                                    {layout->right, c.layout->right},
                                    {layout->bottom, c.layout->bottom},
                                    {layout->left, c.layout->left},
                                    {layout->content_width, c.layout->content_width}})
      EXPECT_NEAR(got, want, 1e-6) << c.style.size;
  }
}

}  // namespace
}  // namespace oxmira
