/*
 * Reads the command line before anything starts: command_line_request looks for the two options up
 * to "--", help_text and version_text fill their texts from the configuration, and
 * dropped_argument_lines runs each argument through argument_problem and reports those that will
 * not open, each name made safe to print by terminal_text.
 */
#include "system/command_line.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "decks/deck_info.hpp"
#include "util/utf8.hpp"

namespace oxmira {

CommandLineRequest command_line_request(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    // The first option found decides, so "-h --version" asks for help, and an unknown option such
    // as "-x" falls through to run.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return CommandLineRequest::help;
    if (arg == "--version") return CommandLineRequest::version;
  }
  return CommandLineRequest::run;
}

std::string help_text(const Configuration& config) {
  return fmt::format(
      "Usage: {0} [FILE\u2026]\n"
      "View self-contained HTML decks (.oxmira, .html, .htm) offline, in a sandbox.\n"
      "\n"
      "Each FILE opens as a deck in a window of its own; without one, the library of recent\n"
      "decks opens. When {1} is already running, it opens the files.\n"
      "\n"
      "Options:\n"
      "  -h, --help     print this help and exit\n"
      "      --version  print the version and exit\n"
      "  --             the arguments after it are files, even when they begin with -\n",
      config.package_name, config.product_name);
}

std::string version_text(const Configuration& config) {
  return fmt::format("{} {}\n", config.product_name, config.version);
}

std::optional<std::string> argument_problem(const std::string& arg,
                                            const std::filesystem::path& cwd) {
  if (arg.empty() || arg == "--") return "not a file name";
  const std::filesystem::path given(arg);
  // With an empty cwd a relative path stays as given, so stat resolves it against the process's
  // working directory; dropped_argument_lines relies on this.
  const auto path = given.is_absolute() || cwd.empty() ? given : cwd / given;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
    return arg.starts_with("-") ? "no such file, nor an option (see --help)" : "no such file";
  }
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (!has_deck_extension(path)) return "not a deck (decks end in .oxmira, .html or .htm)";
  return std::nullopt;
}

namespace {

// A file name as a terminal may show it: its control characters (C0 and C1) and bytes that are
// not UTF-8 as \xNN, so that a name cannot move the cursor, retitle the terminal or break the
// one line each argument gets.
std::string terminal_text(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    // A sequence cut short by the end of the text yields a shorter substring, so it is never whole
    // and only its lead byte is escaped.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    const bool whole = valid_utf8_prefix(text.substr(0, length)) == length;
    const bool control =
        lead < 0x20 || lead == 0x7f ||
        (lead == 0xc2 && text.size() > 1 && static_cast<unsigned char>(text[1]) < 0xa0);
    if (whole && !control) {
      shown += text.substr(0, length);
      text.remove_prefix(length);
    } else {
      // Only this one byte is escaped; the byte after it is judged afresh on the next pass.
      shown += fmt::format("\\x{:02x}", lead);
      text.remove_prefix(1);
    }
  }
  return shown;
}

}  // namespace

std::string dropped_argument_lines(const std::vector<std::string>& args) {
  std::string lines;
  bool options = true;
  for (const auto& arg : args) {
    // Only the first "--" is skipped; a later one reaches argument_problem and is reported as not
    // a file name.
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (auto problem = argument_problem(arg, {}))
      lines += fmt::format("oxmira: {}: {}\n", terminal_text(arg), *problem);
  }
  return lines;
}

}  // namespace oxmira
