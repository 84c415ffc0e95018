#include "util/copy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return system_error();
      done += put;
    }
  }
}

}  // namespace

std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) return system_error();
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) return system_error();
  if (!S_ISREG(source.st_mode)) return std::unexpected(std::strerror(EINVAL));
  struct stat target {};
  const bool replacing = ::stat(to.c_str(), &target) == 0;
  if (replacing && target.st_dev == source.st_dev && target.st_ino == source.st_ino) return {};
  // mkostemp creates 0600; give the copy the mode a new file would have, or the replaced one's.
  const mode_t mode = replacing ? (target.st_mode & 07777) : 0644;

  const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + to.filename().native() + ".XXXXXX")).native();
  const UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out) return system_error();
  auto copied = copy_contents(in.get(), out.get());
  if (copied && ::fchmod(out.get(), mode) != 0) copied = system_error();
  if (copied && ::fsync(out.get()) != 0) copied = system_error();
  if (copied && ::rename(temp.c_str(), to.c_str()) != 0) copied = system_error();
  if (!copied) ::unlink(temp.c_str());
  return copied;
}

}  // namespace oxmira
