// UTF-8 checks: the whole-text check, the piecewise one and the lossy conversion agree.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/utf8.hpp"

// Checks the UTF-8 helpers against each other on arbitrary bytes: the valid prefix must lie within
// the text and validate, the lossy conversion must be valid and leave valid text unchanged, and
// Utf8Validator fed 1- or 3-byte pieces must match the whole-text verdict.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = oxmira::is_valid_utf8(text);
  const auto prefix = oxmira::valid_utf8_prefix(text);
  if (prefix > text.size() || !oxmira::is_valid_utf8(text.substr(0, prefix))) std::abort();
  const auto lossy = oxmira::to_utf8_lossy(text);
  if (!oxmira::is_valid_utf8(lossy) || (valid && lossy != text)) std::abort();
  for (const std::size_t piece : {1, 3}) {
    oxmira::Utf8Validator validator;
    for (std::size_t at = 0; at < text.size(); at += piece) validator.feed(text.substr(at, piece));
    if (validator.finish() != valid) std::abort();
  }
  return 0;
}
