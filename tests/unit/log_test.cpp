/*
 * Checks the deck log: each record is whole seconds since the epoch, a space, the message and a
 * line feed, appended to oxmira.log in a folder created on demand. Each failure to write must drop
 * the record without throwing, hanging or hiding the error box. The shown failures are a read-only
 * file, a folder or FIFO in the file's place, a link to a full device and a broken link. Cases
 * that drop privileges or may hang run in a forked child, which reports through its exit status.
 */
#include "system/log.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <thread>

#include "app.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using std::chrono::system_clock;

TEST(Log, RecordIsEpochSecondsSpaceMessageLineFeed) {
  // 999 ms past the second: the seconds are cut, not rounded, so this prints 1700000000.
  const auto at = system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999));
  EXPECT_EQ(format_log_record(at, "event: ready"), "1700000000 event: ready\n");
  EXPECT_EQ(format_log_record(at, "two\nlines"), "1700000000 two\nlines\n");
  // A time five seconds before the epoch is clamped to 0 rather than printed negative.
  EXPECT_EQ(format_log_record(system_clock::time_point(std::chrono::seconds(-5)), "x"), "0 x\n");
}

TEST(Log, CreatesTheFolderAndAppends) {
  test::TempDir dir;
  // Neither level exists yet, so the first append must create both.
  const auto logs = dir / "a" / "b";
  const auto at = system_clock::time_point(std::chrono::seconds(42));
  append_log_record(logs, "one", at);
  append_log_record(logs, "two", at);
  EXPECT_EQ(test::read_all(logs / "oxmira.log"), "42 one\n42 two\n");
}

TEST(Log, ReadOnlyFileIsLeftAloneAndTheErrorBoxStillShows) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const auto file = dir.write("oxmira.log", "");
  ::chmod(file.c_str(), 0444);
  // Root writes through permissions, so the check runs in a child without privileges.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 tells a failed privilege drop apart from a failed check.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    auto shell = std::make_shared<test::FakeShell>();
    shell->log_dir = dir.path();
    const auto app = App::create(shell);
    error_dialog(*app, "boom");
    ::_exit(shell->messages().size() == 1 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal fails here instead of being read as an exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Still empty, so nothing got past the read-only mode.
  EXPECT_EQ(test::read_all(file), "");
}

TEST(Log, UnwritableTargetIsIgnored) {
  // A folder where the log file should be: the open fails for root too.
  test::TempDir dir;
  std::filesystem::create_directories(dir / "oxmira.log");
  append_log_record(dir.path(), "lost", system_clock::now());
  // The append neither threw nor replaced the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "oxmira.log"));
}

// Runs `body` in a child process and says whether it ended by itself within a generous bound
// (a hang is killed, and the test fails).
bool finishes_in_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  // WNOHANG keeps the parent free to give up on a child that hangs.
  for (int waited = 0; waited < 600; ++waited) {  // up to 30 s
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return false;
}

TEST(Log, ALogThatIsNoFileCostsTheRecordNeverTheProgram) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& log)> make;
  } cases[] = {
      {"a FIFO without a reader", [](const auto& log) { ::mkfifo(log.c_str(), 0600); }},
      {"a folder", [](const auto& log) { std::filesystem::create_directories(log); }},
      {"a link to /dev/full",
       [](const auto& log) { std::filesystem::create_symlink("/dev/full", log); }},
      {"a broken link",
       [](const auto& log) { std::filesystem::create_symlink("/nowhere/x", log); }},
  };
  // A fresh folder per case, so one case's odd log file never meets the next.
  for (const auto& c : cases) {
    test::TempDir dir;
    c.make(dir / "oxmira.log");
    // In a child because opening a FIFO for writing with no reader can block; a hang is killed
    // after 30 s.
    EXPECT_TRUE(finishes_in_child([&] {
      auto shell = std::make_shared<test::FakeShell>();
      shell->log_dir = dir.path();
      const auto app = App::create(shell);
      log_line(*app, "lost");
      error_dialog(*app, "still shown");
      // Exit 1 if the box went missing; returning falls through to the helper's exit 0.
      if (shell->messages().size() != 1) ::_exit(1);
    })) << c.name;
  }
}

TEST(Log, ErrorDialogLogsThenShowsAnErrorBoxTitledOxmira) {
  test::TempDir dir;
  auto shell = std::make_shared<test::FakeShell>();
  shell->log_dir = dir.path();
  const auto app = App::create(shell);
  // An empty message still makes a record: the prefix, then the line feed.
  error_dialog(*app, "");
  error_dialog(*app, "Could not export: Permission denied");
  const auto log = test::read_all(dir / "oxmira.log");
  // Searched with find because each record starts with a timestamp that varies.
  EXPECT_NE(log.find(" error: \n"), std::string::npos);
  EXPECT_NE(log.find(" error: Could not export: Permission denied\n"), std::string::npos);
  const auto messages = shell->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].kind, MessageKind::error);
  EXPECT_EQ(messages[0].title, "Oxmira");
  EXPECT_EQ(messages[0].text, "");
  EXPECT_EQ(messages[1].text, "Could not export: Permission denied");
}

// No log_dir is set on this shell, so there is nowhere to write.
TEST(Log, NoLogFolderMeansNoRecordAndNoFailure) {
  auto shell = std::make_shared<test::FakeShell>();
  const auto app = App::create(shell);
  log_line(*app, "nowhere");
  error_dialog(*app, "still shown");
  EXPECT_EQ(shell->messages().size(), 1u);
}

TEST(Log, ConcurrentWritersLeaveWholeRecords) {
  test::TempDir dir;
  const std::string a(3000, 'a'), b(3000, 'b');
  auto writer = [&](const std::string& message) {
    for (int i = 0; i < 200; ++i) append_log_record(dir.path(), message, system_clock::now());
  };
  std::thread one(writer, a), two(writer, b);
  one.join();
  two.join();
  std::istringstream lines(test::read_all(dir / "oxmira.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Drops the timestamp up to the first space; what remains must be one writer's whole message.
    const auto message = line.substr(line.find(' ') + 1);
    EXPECT_TRUE(message == a || message == b) << "record " << count << " is cut";
  }
  // 2 writers × 200 records: none lost, none merged into another line.
  EXPECT_EQ(count, 400);
}

}  // namespace
}  // namespace oxmira
