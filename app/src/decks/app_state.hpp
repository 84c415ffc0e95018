#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/guarded.hpp"

namespace oxmira {

struct OpenDeck {
  std::filesystem::path path;  // canonical
  bool allow_network = false;
  std::string title;  // as the deck said when it was opened
};

// The one application state object, shared by every handler for the whole run. Each mutex is
// held for a lookup or update only, never across a window, dialog, file or network operation.
struct AppState {
  Guarded<std::unordered_map<std::string, OpenDeck>> decks;
  std::atomic<std::uint64_t> next_id{0};
  Guarded<std::vector<std::filesystem::path>> pending;
  Guarded<std::optional<std::string>> network_item;  // id of the menu's check item
  std::atomic<bool> ready{false};
};

// The file of the open deck with this id; nothing when there is none.
inline std::optional<std::filesystem::path> open_deck_path(AppState& state, const std::string& id) {
  return state.decks.with([&](auto& decks) -> std::optional<std::filesystem::path> {
    const auto it = decks.find(id);
    if (it == decks.end()) return std::nullopt;
    return it->second.path;
  });
}

inline constexpr std::string_view deck_label_prefix = "deck-";

// The deck id of a deck window's label, or nothing for any other window.
inline std::optional<std::string> deck_id_of_label(std::string_view label) {
  if (!label.starts_with(deck_label_prefix)) return std::nullopt;
  return std::string(label.substr(deck_label_prefix.size()));
}

inline std::string deck_label(std::string_view id) {
  return std::string(deck_label_prefix) + std::string(id);
}

}  // namespace oxmira
