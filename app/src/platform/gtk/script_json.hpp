#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace oxmira::gtk {

// JSON text for a page's script. A file name or home folder need not be UTF-8; its bad bytes
// become U+FFFD rather than an exception inside a GTK callback.
template <typename Json>
std::string script_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace oxmira::gtk
