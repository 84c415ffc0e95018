#include "util/replace_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "util/unique_fd.hpp"

namespace oxmira {
namespace {

std::unexpected<std::string> system_error() {
  return std::unexpected(std::string(std::strerror(errno)));
}

// ".<name>.<pid>.<n>.tmp": unique within the process, and the pid tells whose it was. A long
// name is cut, at a character's start, so that the temporary file's name still fits the 255
// bytes a file name may have.
std::string temp_prefix(const std::filesystem::path& file) {
  // Besides the name: the dot before it and the widest pid and count after it.
  constexpr std::string_view around = "..4294967295.4294967295.tmp";
  constexpr std::size_t longest = 255 - around.size();
  std::string name = file.filename().native();
  if (name.size() > longest) {
    std::size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + ".";
}

// Removes temporary files left by processes that died while writing `file`.
void remove_stale_temps(const std::filesystem::path& file) {
  const std::string prefix = temp_prefix(file);
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const pid_t self = ::getpid();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(prefix)) continue;
    // Exactly "<pid>.<n>.tmp" after the prefix: the temporary file of "talk.2024.html" also
    // begins with the prefix of "talk", and its writer may still be at work.
    const char* const name_end = name.data() + name.size();
    pid_t pid = 0;
    unsigned count = 0;
    const auto [pid_end, pid_parsed] = std::from_chars(name.data() + prefix.size(), name_end, pid);
    if (pid_parsed != std::errc{} || pid_end == name_end || *pid_end != '.') continue;
    const auto [count_end, count_parsed] = std::from_chars(pid_end + 1, name_end, count);
    if (count_parsed != std::errc{} || std::string_view(count_end, name_end) != ".tmp") continue;
    if (pid <= 0 || pid == self) continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}

// Where writing `path` lands.
std::filesystem::path link_target(std::filesystem::path path) {
  std::error_code error;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, error); ++hops) {
    const auto target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::expected<void, std::string> replace_file(
    const std::filesystem::path& path,
    const std::function<std::expected<void, std::string>(int fd)>& write) {
  static std::atomic<unsigned> sequence{0};
  const auto file = link_target(path);
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::filesystem::path temp;
  UniqueFd fd;
  while (!fd) {
    temp = folder / (temp_prefix(file) + std::to_string(::getpid()) + "." +
                     std::to_string(sequence.fetch_add(1)) + ".tmp");
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd && errno != EEXIST) return system_error();
  }
  std::expected<void, std::string> done;
  struct stat old {};
  if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    done = system_error();
  if (done) done = write(fd.get());
  if (done && ::fsync(fd.get()) != 0) done = system_error();
  fd.reset();
  if (done && ::rename(temp.c_str(), file.c_str()) != 0) done = system_error();
  if (!done) {
    ::unlink(temp.c_str());
    return done;
  }
  // Make the rename itself durable.
  if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
    (void)::fsync(dir.get());
  remove_stale_temps(file);
  return done;
}

}  // namespace oxmira
