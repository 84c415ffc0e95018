#include "platform/gtk/deck_window_css.hpp"

#include <locale.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "temp_dir.hpp"

namespace oxmira::gtk {
namespace {

// A locale that writes decimals with a comma, built from Debian's sources into a folder of our
// own: a machine need not have generated any.
locale_t comma_locale(const test::TempDir& dir) {
  const auto built =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(built.c_str()) != 0) return nullptr;
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  locale_t locale = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
  ::unsetenv("LOCPATH");
  return locale;
}

TEST(DeckWindowCss, WritesItsColourTheSameInEveryLocale) {
  test::TempDir dir;
  const locale_t comma = comma_locale(dir);
  ASSERT_NE(comma, nullptr) << "could not build a German locale (Debian's locales package)";
  const locale_t before = ::uselocale(comma);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  const auto css = deck_background_css(Rgba{14, 14, 17, 255});
  ::uselocale(before);
  ::freelocale(comma);
  ASSERT_STREQ(printed, "0,5") << "the locale does not write a decimal comma";
  EXPECT_NE(css.find("background-color: rgba(14,14,17,1.000);"), std::string::npos) << css;
}

}  // namespace
}  // namespace oxmira::gtk
