#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/unique_fd.hpp"

namespace oxmira {

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::unexpected(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected("not a regular file");

  std::string data;
  // The size is a hint only: the file may grow or shrink while we read.
  data.resize_and_overwrite(static_cast<std::size_t>(info.st_size), [&](char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd.get(), buf + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  });
  for (;;) {
    char chunk[65536];
    const ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(std::strerror(errno));
    if (r == 0) break;
    data.append(chunk, static_cast<std::size_t>(r));
  }
  return data;
}

}  // namespace oxmira
