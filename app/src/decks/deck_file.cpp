#include "decks/deck_file.hpp"

#include <unistd.h>

namespace oxmira {

std::uint64_t deck_size_limit() {
  static const std::uint64_t limit = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // Unknown memory: assume a small machine.
    if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
  }();
  return limit;
}

std::expected<OpenedFile, std::string> open_deck_file(const std::filesystem::path& path) {
  return open_regular_file(path, deck_size_limit());
}

}  // namespace oxmira
