#include "actions/page_layout.hpp"

#include <gtest/gtest.h>

namespace oxmira {
namespace {

TEST(PageLayout, FollowsTheDecksPageRule) {
  const double mm = 96 / 25.4 * 0.8;  // points per millimetre, at WebKit's print scale
  const struct {
    PageStyle style;
    std::optional<PageLayout> layout;
  } cases[] = {
      {{"800px 450px", "0px", "0px", "0px", "0px"}, PageLayout{640, 360, 0, 0, 0, 0}},
      {{"1280PX 720px", "", "", "", ""}, PageLayout{1024, 576, 0, 0, 0, 0}},
      {{"10in", "0.5in", "0", "1pt", "12mm"},
       PageLayout{768, 768, 38.4, 0, 96.0 / 72 * 0.8, 12 * mm}},
      {{"a4", "", "", "", ""}, PageLayout{210 * mm, 297 * mm, 0, 0, 0, 0}},
      {{"A4 landscape", "", "", "", ""}, PageLayout{297 * mm, 210 * mm, 0, 0, 0, 0}},
      {{"landscape letter", "", "", "", ""}, PageLayout{279.4 * mm, 215.9 * mm, 0, 0, 0, 0}},
      {{"landscape", "", "", "", ""}, PageLayout{297 * mm, 210 * mm, 0, 0, 0, 0}},
      {{"800px 450px", "300px", "auto", "5%", "-1px"}, PageLayout{640, 360, 0, 0, 0, 0}},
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
    ASSERT_EQ(layout.has_value(), c.layout.has_value()) << c.style.size;
    if (!layout) continue;
    for (const auto& [got, want] : {std::pair{layout->width, c.layout->width},
                                    {layout->height, c.layout->height},
                                    {layout->top, c.layout->top},
                                    {layout->right, c.layout->right},
                                    {layout->bottom, c.layout->bottom},
                                    {layout->left, c.layout->left}})
      EXPECT_NEAR(got, want, 1e-6) << c.style.size;
  }
}

}  // namespace
}  // namespace oxmira
