#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "decks/deck_info.hpp"

namespace oxmira {

class App;

// One entry of the recents list; members in the order of the file and of replies to the page.
struct RecentDeck {
  std::string path;  // UTF-8; the identity of the entry
  std::string title;
  std::string kind;
  std::uint64_t slides = 0;
  std::uint64_t bytes = 0;
  std::uint64_t opened_at = 0;  // "openedAt": whole seconds since the Unix epoch
  bool exists = false;

  bool operator==(const RecentDeck&) const = default;
};

using RecentList = std::vector<RecentDeck>;

inline constexpr std::size_t max_recent_decks = 30;
// The 30-entry list is a few KiB; a larger file than this counts as broken.
inline constexpr std::uint64_t max_recents_file_size = 16 << 20;
inline constexpr const char* recents_changed_event = "recents-changed";

// The full path of recents.json in the app data folder, which is created (with its parents)
// on every call. Nothing when the folder is unknown or cannot be created.
std::optional<std::filesystem::path> recents_file(App& app);

// The list in file order, as stored. Never fails: a missing, unreadable or invalid file (by
// the read rules of parse_recents) yields the empty list.
RecentList load_recents(App& app);

// Replaces recents.json with `list` (temporary file, fsync, rename; an existing file that breaks
// the read rules or is over 16 MiB is first renamed to recents.json.bak), then broadcasts "recents-changed" with a
// null payload, also when nothing could be written. Never fails.
void save_recents(App& app, const RecentList& list);

// Puts a newly opened deck at the top of the list: same path removed, size from the file
// system, time now, cut to 30 entries. Load, change and save run under the store's lock.
void record_open(App& app, const std::filesystem::path& canonical, const DeckInfo& info);

// Removes every entry whose path is byte-for-byte `path` and saves, even when none matched.
void forget_deck(App& app, const std::string& path);

// The pure halves of the store.
//
// Read rules: valid UTF-8 without a byte-order mark; exactly one JSON array (surrounding JSON
// white space only) whose elements are objects; in each object "path", "title", "kind"
// (strings), "slides", "bytes", "openedAt" (non-negative integers that fit in 64 bits, written
// without sign, fraction or exponent) are required, "exists" (boolean) is optional and false
// when missing, other members are ignored whatever they hold, and no member name may occur
// twice in one entry object. Nothing on any violation.
std::optional<RecentList> parse_recents(std::string_view text);

// The file's exact bytes: two-space indent, members in order, no newline at the end, "[]" for
// the empty list. Nothing when a text member is not valid UTF-8.
std::optional<std::string> serialize_recents(const RecentList& list);

// One entry as JSON, members in the order of the file (also the page's reply).
nlohmann::ordered_json to_json(const RecentDeck& deck);

}  // namespace oxmira
