#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace oxmira {

// Reads a whole regular file into one buffer. Anything else (a folder, a FIFO, a device) is an
// error rather than a hang or an endless read. The error is the system's short text.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace oxmira
