// URL parsing and file URLs: never crash, and a NUL never passes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = oxmira::parse_url(text);
  const auto path = oxmira::file_url_to_path(text);
  if (text.find('\0') != std::string_view::npos && (url || path)) std::abort();
  if (path && !url) std::abort();
  return 0;
}
