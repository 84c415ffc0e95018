#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace oxmira::bench {

// This process's environment with HOME and the XDG data, config, cache and state folders moved
// into `home` (created here), and `extra` set on top. XDG_RUNTIME_DIR stays: the display's
// socket may live there.
std::map<std::string, std::string> private_environment(
    const std::filesystem::path& home, const std::map<std::string, std::string>& extra);

// "NAME=value" strings for execve.
std::vector<std::string> environment_strings(const std::map<std::string, std::string>& variables);

// The C views execve takes, pointing into `strings` (which must outlive them).
std::vector<char*> exec_pointers(std::vector<std::string>& strings);

}  // namespace oxmira::bench
