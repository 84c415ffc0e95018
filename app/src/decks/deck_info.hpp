#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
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

// The final component's extension in lower case when it is oxmira, html or htm, in any case.
std::optional<std::string> deck_extension(const std::filesystem::path& path);
bool has_deck_extension(const std::filesystem::path& path);

// Where inspection pulls a deck's bytes from: fills the buffer and says how many bytes it put
// there; 0 at the end.
using DeckSource = std::function<std::size_t(std::span<char> buffer)>;

// A longer title or kind is cut to a character boundary within it and ends in an ellipsis.
inline constexpr std::size_t max_shown_text_bytes = 1024;

// What a deck's bytes say about it, read in one pass that stops as soon as the answer is known
// (the source may then hold more). Nothing but the answer is kept. Never fails.
DeckInfo inspect_deck(const DeckSource& source, const std::filesystem::path& path);

// The same over a text in memory. Pure.
DeckInfo inspect_deck(std::string_view text, const std::filesystem::path& path);

// The file stem as described for decks: the name without its final extension, when there is
// one. Shared by the fallback title and the export's default name.
std::string file_stem_bytes(const std::filesystem::path& path);

}  // namespace oxmira
