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

// Reads a deck once, checking as the bytes come in that they are UTF-8 and inspecting them on
// the way; nothing of the text is kept. The error is a short reason: the system's text,
// "file too large" or the platform's words for a file that is not UTF-8.
std::expected<DeckInfo, std::string> read_deck(const std::filesystem::path& path);

// Opens a deck file for serving; over the limit is "file too large".
std::expected<OpenedFile, std::string> open_deck_file(const std::filesystem::path& path);

}  // namespace oxmira
