/*
 * Receives nlohmann's SAX events for one manifest and keeps only four top-level values. It tracks
 * the nesting depth and the current top-level key. An array under "slides" or "external" is
 * counted by pointing counting_ at that field, adding one for each value or container that starts
 * at depth 2, and dropping the pointer when the depth falls back to 1.
 */
#include "decks/manifest.hpp"

namespace oxmira {

void ManifestReader::set_member(bool is_array, std::string* text) {
  switch (key_) {
    case Key::title:
      // A non-string value arrives as nullptr and clears the field, so a later non-string "title"
      // overrides an earlier string.
      title = text ? std::optional(std::move(*text)) : std::nullopt;
      break;
    case Key::kind:
      kind = text ? std::optional(std::move(*text)) : std::nullopt;
      break;
    case Key::slides:
      // The count is reset even when the value is not an array, so a last "slides" of 5 leaves 0.
      slides = 0;
      if (is_array) counting_ = &slides;
      break;
    case Key::external:
      external = 0;
      if (is_array) counting_ = &external;
      break;
    case Key::other:
      break;
  }
}

bool ManifestReader::string(json::string_t& value) {
  if (is_member_value())
    set_member(false, &value);
  else if (counting_ && depth_ == 2)
    ++*counting_;
  return true;
}

bool ManifestReader::scalar() {
  if (is_member_value())
    set_member(false, nullptr);
  else if (counting_ && depth_ == 2)
    ++*counting_;
  return true;
}

bool ManifestReader::open(bool is_array) {
  if (depth_ == 0 && !is_array) top_is_object_ = true;
  if (is_member_value())
    set_member(is_array, nullptr);
  else if (counting_ && depth_ == 2)
    ++*counting_;
  ++depth_;
  return true;
}

bool ManifestReader::close() {
  --depth_;
  // Depth 1 again means the counted array has just closed, so its elements no longer count.
  if (depth_ == 1) counting_ = nullptr;
  return true;
}

bool ManifestReader::key(json::string_t& name) {
  // Keys inside nested objects, or under a top-level array, leave key_ unchanged.
  if (depth_ != 1 || !top_is_object_) return true;
  if (name == "title")
    key_ = Key::title;
  else if (name == "kind")
    key_ = Key::kind;
  else if (name == "slides")
    key_ = Key::slides;
  else if (name == "external")
    key_ = Key::external;
  else
    key_ = Key::other;
  return true;
}

}  // namespace oxmira
