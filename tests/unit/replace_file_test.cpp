#include "util/replace_file.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.hpp"

namespace oxmira {
namespace {

std::expected<void, std::string> put(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes)) return std::unexpected(std::string("write failed"));
  return {};
}

// A process id that no process has: a child that has ended and been waited for.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(ReplaceFile, ClearsOnlyTheTemporaryFilesOfDeadWritersOfTheSameFile) {
  test::TempDir dir;
  const auto dead = std::to_string(dead_pid());
  const struct {
    std::string name;
    bool cleared;
  } cases[] = {
      {".talk." + dead + ".0.tmp", true},
      {".talk.1.0.tmp", false},  // its writer is alive
      // Those of other files that begin with the same name.
      {".talk." + dead + ".html." + dead + ".0.tmp", false},
      {".talk." + dead + ".0.tmp." + dead + ".0.tmp", false},
      {".talk." + dead + ".0.tmp.bak", false},
      {".talk." + dead + ".tmp", false},
  };
  for (const auto& each : cases) dir.write(each.name, "partial");
  ASSERT_TRUE(replace_file(dir / "talk", [](int fd) { return put(fd, "new"); }));
  EXPECT_EQ(test::read_all(dir / "talk"), "new");
  for (const auto& each : cases)
    EXPECT_EQ(std::filesystem::exists(dir / each.name), !each.cleared) << each.name;
}

TEST(ReplaceFile, ASaveOfAShorterNameLeavesAnotherSaveUnderWayWhole) {
  test::TempDir dir;
  // "talk.<n>.html" is written through ".talk.<n>.html.<pid>...", which begins like a
  // temporary file of "talk" written by process <n>.
  const auto longer = dir / ("talk." + std::to_string(dead_pid()) + ".html");
  const auto saved = replace_file(longer, [&](int fd) {
    EXPECT_TRUE(replace_file(dir / "talk", [](int inner) { return put(inner, "short"); }));
    return put(fd, "long");
  });
  EXPECT_TRUE(saved) << saved.error();
  EXPECT_EQ(test::read_all(longer), "long");
  EXPECT_EQ(test::read_all(dir / "talk"), "short");
}

}  // namespace
}  // namespace oxmira
