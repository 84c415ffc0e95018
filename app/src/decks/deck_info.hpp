#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace oxmira {

struct DeckInfo {
  std::string title;
  std::string kind;
  std::uint64_t slides = 0;
  std::uint64_t external = 0;

  bool operator==(const DeckInfo&) const = default;
};

// True when the final component's extension is oxmira, html or htm (ASCII case-insensitive).
bool has_deck_extension(const std::filesystem::path& path);

// What a deck's text says about it. Pure; never fails.
DeckInfo inspect_deck(std::string_view text, const std::filesystem::path& path);

// The file stem as described for decks: the name without its final extension, when there is
// one. Shared by the fallback title and the export's default name.
std::string file_stem_bytes(const std::filesystem::path& path);

}  // namespace oxmira
