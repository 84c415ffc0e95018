// Deck inspection: never crashes, and gives the same answer whatever pieces the bytes arrive in.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "decks/deck_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = oxmira::inspect_deck(text, "/fuzz/Deck.html");
  std::string_view rest = text;
  const auto pieces = oxmira::inspect_deck(
      [&rest](std::span<char> buffer) {
        const auto n = std::min({std::size_t{7}, buffer.size(), rest.size()});
        std::memcpy(buffer.data(), rest.data(), n);
        rest.remove_prefix(n);
        return n;
      },
      "/fuzz/Deck.html");
  if (!(whole == pieces)) std::abort();
  return 0;
}
