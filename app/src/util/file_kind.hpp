#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace oxmira {

// True when `path` names a regular file now, symbolic links followed; any error means no.
inline bool names_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Enough of a regular file to tell whether it changed: every write or rename over it moves its
// change time, which no program can set back.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file `path` names now, symbolic links followed; nothing for anything
// else or on any error.
inline std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
#ifdef __APPLE__
  const auto& modified = info.st_mtimespec;
  const auto& changed = info.st_ctimespec;
#else
  const auto& modified = info.st_mtim;
  const auto& changed = info.st_ctim;
#endif
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), ns(modified), ns(changed)};
}

}  // namespace oxmira
