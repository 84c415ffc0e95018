#include "decks/deck_info.hpp"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace oxmira {
namespace {

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;  // nothing: no extension at all
};

// A name whose only "." is its first character has no extension; "Talk." has an empty one.
NameParts split_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

constexpr std::string_view manifest_marker = R"(id="oxmira-manifest">)";
constexpr std::string_view script_end = "</script>";

// The text between the first `open` and the first `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto body = start + open.size();
  const auto end = text.find(close, body);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(body, end - body);
}

// The length in bytes of a Unicode White_Space character at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2) {
    const auto d = static_cast<unsigned char>(s[1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    const auto d = static_cast<unsigned char>(s[1]);
    const auto e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;  // U+1680
    if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF))
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;  // U+3000
  }
  return 0;
}

// The length in bytes of a White_Space character that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const auto tail = s.substr(s.size() - n);
    if (leading_space(tail) == n) return n;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  while (const auto n = leading_space(s)) s.remove_prefix(n);
  while (const auto n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

std::uint64_t array_length(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? it->size() : 0;
}

}  // namespace

std::string file_stem_bytes(const std::filesystem::path& path) { return split_name(path).stem; }

bool has_deck_extension(const std::filesystem::path& path) {
  const auto ext = split_name(path).extension;
  if (!ext || ext->empty() || !is_valid_utf8(*ext)) return false;
  std::string lower = *ext;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "oxmira" || lower == "html" || lower == "htm";
}

DeckInfo inspect_deck(std::string_view text, const std::filesystem::path& path) {
  std::string fallback = file_stem_bytes(path);
  if (fallback.empty() || !is_valid_utf8(fallback)) fallback = "Untitled";

  if (const auto manifest_text = between(text, manifest_marker, script_end)) {
    // nlohmann keeps the last value of a repeated key, as the format asks.
    auto manifest = nlohmann::json::parse(*manifest_text, nullptr, false);
    if (!manifest.is_discarded()) {
      DeckInfo info{fallback, "page", 0, 0};
      if (manifest.is_object()) {
        const auto title = manifest.find("title");
        if (title != manifest.end() && title->is_string() && !title->get_ref<const std::string&>().empty())
          info.title = title->get<std::string>();
        const auto kind = manifest.find("kind");
        if (kind != manifest.end() && kind->is_string()) info.kind = kind->get<std::string>();
        info.slides = array_length(manifest, "slides");
        info.external = array_length(manifest, "external");
      }
      return info;
    }
  }

  DeckInfo info{fallback, "html", 0, 0};
  if (const auto title = between(text, "<title>", "</title>")) {
    const auto trimmed = trim_white_space(*title);
    if (!trimmed.empty()) info.title = std::string(trimmed);
  }
  return info;
}

}  // namespace oxmira
