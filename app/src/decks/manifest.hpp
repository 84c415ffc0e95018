#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace oxmira {

// The four manifest keys the program reads, gathered by a streaming parse: nothing of the
// manifest is kept but these. A key given twice counts with its last value.
class ManifestReader {
 public:
  using json = nlohmann::json;

  std::optional<std::string> title;  // when the last "title" is a string
  std::optional<std::string> kind;   // when the last "kind" is a string
  std::uint64_t slides = 0;          // elements of the last "slides", when an array
  std::uint64_t external = 0;        // elements of the last "external", when an array

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool string(json::string_t& value);
  bool binary(json::binary_t&) { return scalar(); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name);
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Key { title, kind, slides, external, other };

  // A value directly inside the top-level object, for the current key.
  bool is_member_value() const { return top_is_object_ && depth_ == 1; }
  void set_member(bool is_array, std::string* text);
  bool scalar();
  bool open(bool is_array);
  bool close();

  bool top_is_object_ = false;
  std::size_t depth_ = 0;
  Key key_ = Key::other;
  std::uint64_t* counting_ = nullptr;  // the array whose elements are being counted
};

}  // namespace oxmira
