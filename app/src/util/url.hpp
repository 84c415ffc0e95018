#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxmira {

// The parts of an absolute URL that the program reads.
struct ParsedUrl {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::string host;  // without user information or port
  std::string path;  // as written, without query or fragment
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// The scheme of a URL in lower case, read even where the rest is not a valid URI (WebKit hands
// over data: URLs with raw spaces and angle brackets); nothing when there is none.
std::optional<std::string> url_scheme(std::string_view text);

// A file URL (no host or "localhost", hierarchical path) as a local path, escapes decoded.
std::optional<std::filesystem::path> file_url_to_path(std::string_view text);

}  // namespace oxmira
