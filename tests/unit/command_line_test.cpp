/*
 * Checks the command-line helpers: command_line_request picks between running, help and version,
 * while argument_problem, dropped_argument_lines and deck_paths_from_args judge each argument
 * against the file system, here a TempDir holding a deck, an .htm page, a text file and a folder
 * named like a deck.
 */
#include "system/command_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_events.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using ::testing::ElementsAre;

// The first of --help, -h or --version decides, as the --version --help case shows; after -- they
// are plain names, and -help is no option at all.
TEST(CommandLine, HelpAndVersionWinUntilTheEndOfOptions) {
  const struct {
    std::vector<std::string> args;
    CommandLineRequest request;
  } cases[] = {
      {{}, CommandLineRequest::run},
      {{"a.oxmira"}, CommandLineRequest::run},
      {{"--help"}, CommandLineRequest::help},
      {{"a.oxmira", "-h"}, CommandLineRequest::help},
      {{"--version", "--help"}, CommandLineRequest::version},
      {{"--", "--help"}, CommandLineRequest::run},
      {{"-help"}, CommandLineRequest::run},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_line_request(c.args), c.request) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, EachDroppedArgumentGetsOneLineSayingWhy) {
  const test::TempDir dir;
  const auto deck = dir.write("talk.oxmira", "<title>t</title>");
  const auto page = dir.write("page.htm", "");
  const auto notes = dir.write("notes.txt", "");
  std::filesystem::create_directories(dir / "folder.html");
  const auto missing = (dir / "missing.html").string();
  const auto folder = (dir / "folder.html").string();

  const struct {
    std::string arg;
    std::optional<std::string> problem;
  } cases[] = {
      {deck.string(), std::nullopt},
      {page.string(), std::nullopt},
      {missing, "no such file"},
      {folder, "not a regular file"},
      {notes.string(), "not a deck (decks end in .oxmira, .html or .htm)"},
      {"--frobnicate", "no such file, nor an option (see --help)"},
      {"", "not a file name"},
  };
  // The empty second argument is passed in every case; a missing file, a folder with a deck's
  // extension and a text file each get their own reason, and an unknown word with dashes is
  // reported as neither a file nor an option.
  for (const auto& c : cases) EXPECT_EQ(argument_problem(c.arg, {}), c.problem) << c.arg;

  // The deck and the -- give no line; each of the two dropped arguments gives exactly one line,
  // prefixed with the program name and ending in a newline.
  EXPECT_EQ(dropped_argument_lines({deck.string(), "--", missing, notes.string()}),
            "oxmira: " + missing + ": no such file\noxmira: " + notes.string() +
                ": not a deck (decks end in .oxmira, .html or .htm)\n");
  // A name cannot write to the terminal: control characters and stray bytes come out escaped.
  EXPECT_EQ(
      dropped_argument_lines({"a\x1b]0;title\x07\x1b[2J\nb \xc3\xa9\xc2\x9b\xff.html"}),
      "oxmira: a\\x1b]0;title\\x07\\x1b[2J\\x0ab \xc3\xa9\\xc2\\x9b\\xff.html: no such file\n");
  // The same test decides what opens: relative paths against the given folder.
  EXPECT_THAT(deck_paths_from_args({"talk.oxmira", "--", "notes.txt", "page.htm"}, dir.path()),
              ElementsAre(dir / "talk.oxmira", dir / "page.htm"));
}

}  // namespace
}  // namespace oxmira
