/*
 * Keeps one constant table of wording for each desktop and returns a reference to the chosen one,
 * so callers may hold it for the program's whole run.
 */
#include "system/platform_words.hpp"

namespace oxmira {

const PlatformWords& words_for(Desktop desktop) {
  static constexpr PlatformWords macos{
      .not_a_deck = "{} is not an Oxmira deck. Oxmira opens .oxmira and .html files.",
      .not_utf8 = "stream did not contain valid UTF-8",
      .reveal = "Show in Finder",
      .open_keys = {"\u2318", "O"},
  };
  static constexpr PlatformWords linux_desktop{
      .not_a_deck = "{} is not an Oxmira deck. Oxmira opens .oxmira, .html and .htm files.",
      .not_utf8 = "the file is not UTF-8 text",
      .reveal = "Show in Files",
      .open_keys = {"Ctrl", "O"},
  };
  // Every value other than macos gets the Linux wording.
  return desktop == Desktop::macos ? macos : linux_desktop;
}

}  // namespace oxmira
