#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace oxmira {

// True when `path` names a regular file now, symbolic links followed; any error means no.
inline bool names_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace oxmira
