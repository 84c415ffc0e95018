/*
 * Reads regular files under a size cap: open_regular_file opens without blocking, rejects anything
 * but a regular file and records its size, read_some never reads past that recorded size and
 * advances the caller's offset, and read_regular_file loops over read_some to fill a buffer sized
 * up front.
 */
#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace oxmira {
namespace {

std::unexpected<std::string> system_error(int error = errno) {
  return std::unexpected(std::string(std::strerror(error)));
}

}  // namespace

std::expected<OpenedFile, std::string> open_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return system_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error();
  // A folder gets the system's own EISDIR text; any other kind of non-regular file gets a fixed
  // wording.
  if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected("not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return std::unexpected(std::string(file_too_large));
  return OpenedFile{std::move(fd), size};
}

std::expected<std::size_t, std::string> read_some(OpenedFile& file, std::uint64_t& offset,
                                                  std::span<char> buffer) {
  // The bytes left before the recorded size, capped by the buffer: with size 100, offset 60 and a
  // 64-byte buffer, want is 40.
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer.size(), file.size - std::min(offset, file.size)));
  for (;;) {
    if (want == 0) return 0;
    const ssize_t got = ::read(file.fd.get(), buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error();
    offset += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t limit) {
  auto file = open_regular_file(path, limit);
  if (!file) return std::unexpected(file.error());
  std::string data;
  // Within the limit, so the size the file claims is safe to reserve.
  data.resize(static_cast<std::size_t>(file->size));
  std::uint64_t offset = 0;
  while (offset < data.size()) {
    const auto got =
        read_some(*file, offset, std::span<char>(data.data() + offset, data.size() - offset));
    if (!got) return std::unexpected(got.error());
    // A file that shrank after opening gives 0 early, and the resize below trims the buffer to
    // what was actually read.
    if (*got == 0) break;
  }
  data.resize(static_cast<std::size_t>(offset));
  return data;
}

}  // namespace oxmira
