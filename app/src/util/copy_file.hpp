#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace oxmira {

// Copies `from` to `to`, replacing `to` only once the whole copy is on disk, so a failed copy
// never leaves a truncated file. Copying a file onto itself leaves it as it is. The error is
// the system's text.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

}  // namespace oxmira
