#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "util/unique_fd.hpp"

namespace oxmira {

// The short reason given for a file over its reader's limit.
inline constexpr std::string_view file_too_large = "file too large";

// A regular file open for reading, with the size it had when it was opened.
struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens `path` if it names a regular file; a folder, a FIFO or a device is an error rather
// than a hang or an endless read. A file over `limit` bytes is the error "file too large".
// Errors are the system's short text.
std::expected<OpenedFile, std::string> open_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t limit);

// Reads into `buffer` from `file`, never past the size it had when it was opened: a file that
// grows meanwhile is cut there, one that shrinks comes out short. 0 at the end.
std::expected<std::size_t, std::string> read_some(OpenedFile& file, std::uint64_t& offset,
                                                  std::span<char> buffer);

// The whole file in one buffer, read as above.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t limit);

}  // namespace oxmira
