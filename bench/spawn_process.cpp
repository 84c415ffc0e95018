/*
 * Starts a child with a given argv, environment and output file, and returns its pid without
 * waiting for it. Every allocation happens before fork. The child only redirects stdout and stderr
 * to the output file, keeps one inherited descriptor open, may write a start stamp to it, and then
 * execs; it exits with 127 if exec fails. tail_of reads the end of a log for error messages.
 */
#include "spawn_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "private_environment.hpp"
#include "util/unique_fd.hpp"

namespace oxmira::bench {

std::expected<pid_t, std::string> spawn_process(const SpawnRequest& request) {
  // Everything is prepared before fork: the child only calls async-signal-safe functions.
  auto arguments = request.argv;
  auto environment = environment_strings(request.environment);
  const auto argv = exec_pointers(arguments);
  const auto envp = exec_pointers(environment);
  const UniqueFd output(
      ::open(request.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!output) return std::unexpected("cannot create " + request.output.string());
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::dup2(output.get(), STDOUT_FILENO);
    ::dup2(output.get(), STDERR_FILENO);
    // Clearing FD_CLOEXEC lets this descriptor survive execve.
    if (request.inherited_fd >= 0) ::fcntl(request.inherited_fd, F_SETFD, 0);
    if (request.announce_start) {
      auto ns =
          static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
      char line[32] = "start ";
      char digits[24];
      int count = 0;
      // The digits are built by hand, lowest first: ns 1234 gives "4321", which is copied back
      // reversed after "start " to make "start 1234\n". There are 20 digits at most, so the 27
      // bytes fit in line.
      do digits[count++] = static_cast<char>('0' + ns % 10);
      while ((ns /= 10) > 0);
      int length = 6;
      while (count > 0) line[length++] = digits[--count];
      line[length++] = '\n';
      (void)!::write(request.inherited_fd, line, static_cast<std::size_t>(length));
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

std::string tail_of(const std::filesystem::path& path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A 1000-byte log with the default 600 gives "..." followed by bytes 400 to 999.
  return text.size() > bytes ? "..." + text.substr(text.size() - bytes) : text;
}

}  // namespace oxmira::bench
