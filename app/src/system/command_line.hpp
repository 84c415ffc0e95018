#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/configuration.hpp"

namespace oxmira {

// What the command line asks for before anything else starts. Arguments are deck paths; the
// only options are these two, and "--" ends them.
enum class CommandLineRequest { run, help, version };

CommandLineRequest command_line_request(const std::vector<std::string>& args);

std::string help_text(const Configuration& config);
std::string version_text(const Configuration& config);

// Why an argument does not open as a deck ("no such file", "not a regular file", "not a
// deck ..."); nothing when it does. "--" and empty arguments are not deck paths at all.
std::optional<std::string> argument_problem(const std::string& arg,
                                            const std::filesystem::path& cwd);

// One line on standard error for each argument that is dropped, saying why.
std::string dropped_argument_lines(const std::vector<std::string>& args);

}  // namespace oxmira
