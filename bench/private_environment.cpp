/*
 * Builds the environment for a child. environ is copied into a sorted map, HOME and the four XDG
 * folders are pointed into `home`, and `extra` is laid over both, so its values win.
 * environment_strings and exec_pointers then turn the map into the null-terminated array execve
 * takes.
 */
#include "private_environment.hpp"

#include <unistd.h>

namespace oxmira::bench {

std::map<std::string, std::string> private_environment(
    const std::filesystem::path& home, const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    // Entries without '=' are dropped; a repeated name keeps its last value.
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["HOME"] = home.string();
  for (const auto& [variable, folder] :
       {std::pair{"XDG_DATA_HOME", ".local/share"}, std::pair{"XDG_STATE_HOME", ".local/state"},
        std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
    std::filesystem::create_directories(home / folder);
    variables[variable] = (home / folder).string();
  }
  for (const auto& [name, value] : extra) variables[name] = value;
  return variables;
}

std::vector<std::string> environment_strings(const std::map<std::string, std::string>& variables) {
  std::vector<std::string> strings;
  for (const auto& [name, value] : variables) strings.push_back(name + "=" + value);
  return strings;
}

std::vector<char*> exec_pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& each : strings) pointers.push_back(each.data());
  // execve needs the null terminator; the pointers stay valid only while `strings` is neither
  // resized nor destroyed.
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace oxmira::bench
