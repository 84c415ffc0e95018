#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace oxmira {

// Length of the longest prefix of `text` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text) noexcept;

inline bool is_valid_utf8(std::string_view text) noexcept {
  return valid_utf8_prefix(text) == text.size();
}

// True when `text` is the start of one well-formed sequence that the end cuts short.
bool is_valid_utf8_start(std::string_view text);

// Checks UTF-8 that arrives in pieces, sequences split between pieces included.
class Utf8Validator {
 public:
  // False from the first ill-formed byte on.
  bool feed(std::string_view bytes);
  // True when all bytes fed were well-formed and no sequence is left open.
  bool finish() const { return valid_ && pending_.empty(); }

 private:
  std::string pending_;  // the start of a sequence the last piece ended in
  bool valid_ = true;
};

// Replaces every maximal ill-formed subsequence with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The one way a path becomes text: messages, log lines, the recents file.
inline std::string display_path(const std::filesystem::path& path) {
  return to_utf8_lossy(path.native());
}

}  // namespace oxmira
