#pragma once

#include <string>

namespace oxmira {

// What the program carries inside itself: its identity and its page policy.
struct Configuration {
  std::string product_name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string bundle_identifier;
  std::string library_csp;
};

// Built once at start, on the context-creation thread.
Configuration materialise_configuration();

// The library page's policy, with the recorded script hashes added to script-src.
std::string library_page_policy(const std::string& script_hashes);

}  // namespace oxmira
