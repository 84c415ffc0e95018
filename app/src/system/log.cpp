#include "system/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "app.hpp"
#include "util/clock.hpp"
#include "util/unique_fd.hpp"

namespace oxmira {

std::string format_log_record(std::chrono::system_clock::time_point now, std::string_view message) {
  return fmt::format("{} {}\n", unix_seconds(now), message);
}

void append_log_record(const std::filesystem::path& dir, std::string_view message,
                       std::chrono::system_clock::time_point now) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const auto file = dir / "oxmira.log";
  // Never wait on the log: O_NONBLOCK keeps a FIFO without a reader from holding the open, and
  // only a regular file (or a device such as /dev/null) gets the record.
  const UniqueFd fd(::open(
      file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (!fd) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) return;
  // One write per record: O_APPEND puts each record whole at the end, whoever else writes.
  const std::string record = format_log_record(now, message);
  [[maybe_unused]] const auto written = ::write(fd.get(), record.data(), record.size());
}

void log_line(App& app, std::string_view message) {
  const auto dir = app.shell().app_log_dir();
  if (!dir) return;
  append_log_record(*dir, message, std::chrono::system_clock::now());
}

void error_dialog(App& app, std::string message) {
  log_line(app, "error: " + message);
  app.shell().show_message(MessageKind::error, "Oxmira", std::move(message));
}

}  // namespace oxmira
