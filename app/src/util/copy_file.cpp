/*
 * Copies a regular file through replace_file, which has the bytes written to a new file beside the
 * target and puts that file in place only when every step succeeds; copy_contents streams the
 * bytes in 64 KiB reads.
 */
#include "util/copy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/replace_file.hpp"
#include "util/unique_fd.hpp"

namespace oxmira {
namespace {

std::unexpected<std::string> system_error() {
  return std::unexpected(std::string(std::strerror(errno)));
}

std::expected<void, std::string> copy_contents(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error();
    if (got == 0) return {};
    if (!write_all(out, std::string_view(buffer, static_cast<std::size_t>(got))))
      return system_error();
  }
}

}  // namespace

std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  // O_NONBLOCK keeps a FIFO source from holding up the open; the fstat check below then turns it
  // away with EINVAL.
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) return system_error();
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) return system_error();
  if (!S_ISREG(source.st_mode)) return std::unexpected(std::string(std::strerror(EINVAL)));
  struct stat target {};  // of the file a link there points to
  // The same device and inode means the target, followed through any link, is the source itself,
  // so nothing is copied.
  if (::stat(to.c_str(), &target) == 0 && target.st_dev == source.st_dev &&
      target.st_ino == source.st_ino)
    return {};
  return replace_file(to, [&](int out) { return copy_contents(in.get(), out); });
}

}  // namespace oxmira
