#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace oxmira {

// Writes all of `bytes` to `fd`; false on any failure.
bool write_all(int fd, std::string_view bytes);

// Writes `file` through a temporary file in the same folder that is flushed to disk and then
// renamed over it, so a crash or a failed write at any moment leaves either the old file or the
// new one, never a part. A replaced file keeps its mode; a new one gets the process's default.
// A symbolic link is followed to its target, even one that does not exist yet, as editors do;
// the link itself stays.
// `write` fills the temporary file; its error (or the system's) is returned.
std::expected<void, std::string> replace_file(
    const std::filesystem::path& file,
    const std::function<std::expected<void, std::string>(int fd)>& write);

}  // namespace oxmira
