#pragma once

#include <array>
#include <string_view>

namespace oxmira {

// Where the desktops name things differently. macOS keeps the program's first words; on Linux
// the program speaks its desktop's.
enum class Desktop { macos, linux_desktop };

inline constexpr Desktop this_desktop =
#ifdef __APPLE__
    Desktop::macos;
#else
    Desktop::linux_desktop;
#endif

struct PlatformWords {
  std::string_view not_a_deck;                // a format text; {} is the file's path
  std::string_view not_utf8;                  // why a file that is not UTF-8 text cannot be read
  std::string_view reveal;                    // the library's button that shows a deck's file
  std::array<std::string_view, 2> open_keys;  // the keys of Open…, as the library names them
};

const PlatformWords& words_for(Desktop desktop);

inline const PlatformWords& platform_words() {
  return words_for(this_desktop);
}

}  // namespace oxmira
