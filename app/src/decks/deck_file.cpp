/*
 * Reads a deck file in one pass: a source callback pulls bytes at an offset, checks them as UTF-8
 * and hands them to inspect_deck, and whatever inspection leaves unread is drained so the whole
 * file is checked. The size limit is computed once and shared with opening files for serving.
 */
#include "decks/deck_file.hpp"

#include <unistd.h>

#include <vector>

#include "system/platform_words.hpp"
#include "util/utf8.hpp"

namespace oxmira {

std::uint64_t deck_size_limit() {
  static const std::uint64_t limit = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // Unknown memory: assume a small machine.
    if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 30;
    // For example, 4194304 pages of 4096 bytes (16 GiB) give a limit of 4 GiB.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
  }();
  return limit;
}

std::expected<DeckInfo, std::string> read_deck(const std::filesystem::path& path) {
  auto file = open_deck_file(path);
  if (!file) return std::unexpected(file.error());
  Utf8Validator utf8;
  std::uint64_t offset = 0;
  std::string error;
  const DeckSource source = [&](std::span<char> buffer) -> std::size_t {
    // After the first error the source returns 0, so inspection and the drain loop both stop and
    // that error is kept.
    if (!error.empty()) return 0;
    const auto got = read_some(*file, offset, buffer);
    if (!got) {
      error = got.error();
      return 0;
    }
    if (!utf8.feed({buffer.data(), *got})) {
      error = platform_words().not_utf8;
      return 0;
    }
    return *got;
  };
  auto info = inspect_deck(source, path);
  // Inspection may stop early; the rest must still be UTF-8.
  std::vector<char> rest(256 * 1024);
  while (source(rest) > 0) {
  }
  // The final check runs only when no error came earlier, so a read failure keeps its own message.
  if (error.empty() && !utf8.finish()) error = platform_words().not_utf8;
  if (!error.empty()) return std::unexpected(error);
  return info;
}

std::expected<OpenedFile, std::string> open_deck_file(const std::filesystem::path& path) {
  return open_regular_file(path, deck_size_limit());
}

}  // namespace oxmira
