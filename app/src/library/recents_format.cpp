#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "library/recents.hpp"
#include "util/utf8.hpp"

// The recents file's format: reading by the strict rules and writing the exact layout. Pure, and
// free of the program's other parts, so that it can be fuzzed on its own.

namespace oxmira {
namespace {

// The SAX events of one strict pass over the file. Returning false ends the parse as invalid.
class RecentsReader {
 public:
  using json = nlohmann::json;

  RecentList list;
  bool complete = false;

  bool null() { return ignored_scalar(); }
  bool boolean(bool value) {
    if (!in_member()) return ignored_scalar();
    if (field_ != Field::exists) return field_ == Field::other;
    entry_.exists = value;
    return true;
  }
  // Negative integers (and "-0") arrive here; never a valid count.
  bool number_integer(json::number_integer_t) { return ignored_scalar(); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (!in_member()) return ignored_scalar();
    switch (field_) {
      case Field::slides:
        entry_.slides = value;
        return true;
      case Field::bytes:
        entry_.bytes = value;
        return true;
      case Field::opened_at:
        entry_.opened_at = value;
        return true;
      case Field::other:
        return true;
      default:
        return false;
    }
  }
  // A fraction, an exponent, or an integer too large for 64 bits.
  bool number_float(json::number_float_t, const json::string_t&) { return ignored_scalar(); }
  bool string(json::string_t& value) {
    if (!in_member()) return ignored_scalar();
    switch (field_) {
      case Field::path:
        entry_.path = std::move(value);
        return true;
      case Field::title:
        entry_.title = std::move(value);
        return true;
      case Field::kind:
        entry_.kind = std::move(value);
        return true;
      case Field::other:
        return true;
      default:
        return false;
    }
  }
  bool binary(json::binary_t&) { return false; }

  bool start_array(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0 && !complete) return depth_ = 1, true;
    return start_ignored_value();
  }
  bool end_array() {
    if (skip_ > 0) return --skip_, true;
    if (depth_ != 1) return false;
    depth_ = 0;
    complete = true;
    return true;
  }
  bool start_object(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 1) {
      depth_ = 2;
      entry_ = RecentDeck{};
      seen_.clear();
      found_ = 0;
      return true;
    }
    return start_ignored_value();
  }
  bool key(json::string_t& name) {
    if (skip_ > 0) return true;
    if (depth_ != 2) return false;
    field_ = field_of(name);
    if (field_ != Field::other) found_ |= 1u << static_cast<unsigned>(field_);
    return seen_.insert(std::move(name)).second;  // false: named twice
  }
  bool end_object() {
    if (skip_ > 0) return --skip_, true;
    if (depth_ != 2) return false;
    if ((found_ & required) != required) return false;
    list.push_back(std::move(entry_));
    depth_ = 1;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Field : unsigned { path, title, kind, slides, bytes, opened_at, exists, other };
  static constexpr unsigned required = 0b0111111;  // all but `exists`

  static Field field_of(std::string_view name) {
    if (name == "path") return Field::path;
    if (name == "title") return Field::title;
    if (name == "kind") return Field::kind;
    if (name == "slides") return Field::slides;
    if (name == "bytes") return Field::bytes;
    if (name == "openedAt") return Field::opened_at;
    if (name == "exists") return Field::exists;
    return Field::other;
  }

  // A scalar value directly inside an entry object (not within an ignored member's value).
  bool in_member() const { return skip_ == 0 && depth_ == 2; }

  // A value no known member takes here: fine only as (or within) an ignored member's value.
  bool ignored_scalar() const {
    if (skip_ > 0) return true;
    return depth_ == 2 && field_ == Field::other;
  }

  // An array or object as a member's value: only an ignored member may hold one.
  bool start_ignored_value() {
    if (depth_ != 2 || field_ != Field::other) return false;
    skip_ = 1;
    return true;
  }

  int depth_ = 0;  // 0 outside the list, 1 inside it, 2 inside an entry
  int skip_ = 0;   // nesting inside an ignored member's value
  Field field_ = Field::other;
  unsigned found_ = 0;
  RecentDeck entry_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

std::optional<RecentList> parse_recents(std::string_view text) {
  if (!is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // nlohmann's lexer takes a NUL byte outside a string for the end of the input, so "[]\0x"
  // would pass; valid JSON holds no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  RecentsReader reader;
  try {
    // Strict: nothing but white space may follow the array. No comments.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, true, false))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!reader.complete) return std::nullopt;
  return std::move(reader.list);
}

nlohmann::ordered_json to_json(const RecentDeck& deck) {
  return nlohmann::ordered_json{{"path", deck.path},    {"title", deck.title},
                                {"kind", deck.kind},    {"slides", deck.slides},
                                {"bytes", deck.bytes},  {"openedAt", deck.opened_at},
                                {"exists", deck.exists}};
}

std::optional<std::string> serialize_recents(const RecentList& list) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& deck : list) array.push_back(to_json(deck));
  try {
    // Two-space indent, UTF-8 written as is, the solidus left alone; text that is not UTF-8
    // throws rather than being written.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::ordered_json::exception&) {
    return std::nullopt;
  }
}

}  // namespace oxmira
