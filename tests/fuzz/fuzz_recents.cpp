// The recents reader: never crashes, and what it reads is written and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/recents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = oxmira::parse_recents(text);
  if (!list) return 0;
  const auto written = oxmira::serialize_recents(*list);
  if (!written) std::abort();  // a list read as UTF-8 JSON is always writable
  const auto again = oxmira::parse_recents(*written);
  if (!again || *again != *list) std::abort();
  return 0;
}
