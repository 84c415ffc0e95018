#include "system/configuration.hpp"

#include <fmt/format.h>

#include "identity.hpp"
#include "script_hash.hpp"

namespace oxmira {

std::string library_page_policy(const std::string& script_hashes) {
  // The bridge travels as WebKit script messages, not over a URL, so nothing may be connected to.
  return fmt::format(
      "default-src 'self'; script-src 'self' {}; style-src 'self'; img-src 'self' data:; "
      "connect-src 'none'",
      script_hashes);
}

Configuration materialise_configuration() {
  return Configuration{identity::product_name,      identity::version,
                       identity::description,       identity::package_name,
                       identity::bundle_identifier, library_page_policy(build::app_js_hash)};
}

}  // namespace oxmira
