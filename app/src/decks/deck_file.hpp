#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "decks/deck_info.hpp"
#include "util/read_file.hpp"

namespace oxmira {

// The largest deck the program takes: a quarter of the machine's memory. The page's text, its
// document and its decoded pictures live in the web process, several times the file's size.
std::uint64_t deck_size_limit();

// Opens a deck file for serving; over the limit is "file too large".
std::expected<OpenedFile, std::string> open_deck_file(const std::filesystem::path& path);

}  // namespace oxmira
