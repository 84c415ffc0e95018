#pragma once

#include <cstddef>
#include <filesystem>

namespace oxmira::bench {

// Writes a deck of exactly `bytes` bytes (at least 64 KiB): a manifest near the top, then
// slides that each carry a PNG picture inline as base64, the way exported slide decks do.
void write_startup_deck(const std::filesystem::path& path, std::size_t bytes);

}  // namespace oxmira::bench
