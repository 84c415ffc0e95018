#include "system/registration.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"

namespace oxmira {
namespace {

using Texts = std::vector<std::string>;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Outcome {
  std::vector<std::string> registered;  // the path bytes the system was asked to register
  std::vector<std::string> logged;      // the log's messages, without their time stamps
};

// One start's registration for `executable`, the system answering `status`, or having no
// Launch Services at all when `has_launch_services` is false.
Outcome register_for(const std::string& executable, std::optional<std::int32_t> status,
                     bool has_launch_services = true) {
  const test::TempDir logs;
  auto shell = std::make_shared<test::FakeShell>();
  shell->log_dir = logs.path();
  const auto app = App::create(shell);
  Outcome outcome;
  BundleRegistrar registrar;
  if (has_launch_services)
    registrar = [&](std::string_view bytes) {
      outcome.registered.emplace_back(bytes);
      return status;
    };
  register_bundle_of(*app, executable, registrar);
  std::istringstream lines(test::read_all(logs / "oxmira.log"));
  for (std::string line; std::getline(lines, line);)
    outcome.logged.push_back(line.substr(line.find(' ') + 1));
  return outcome;
}

TEST(Registration, FollowsTheExecutableToItsBundle) {
  const std::string replaced = fmt::format("/Users/{0}{0}u/Oxmira.app", kReplacement);
  const struct {
    std::string executable;
    std::optional<std::int32_t> status;     // what the system answers
    std::optional<std::string> registered;  // the path bytes it is asked to register
    std::optional<std::string> logged;
  } cases[] = {
      {"/Applications/Oxmira.app/Contents/MacOS/oxmira", 0, "/Applications/Oxmira.app",
       "registered with Launch Services (status 0): /Applications/Oxmira.app"},
      // The status is logged, never interpreted.
      {"/Applications/Oxmira.app/Contents/MacOS/oxmira", -10811, "/Applications/Oxmira.app",
       "registered with Launch Services (status -10811): /Applications/Oxmira.app"},
      {"/Volumes/Oxmira 0.1.0/Oxmira.app/Contents/MacOS/oxmira", 0, std::nullopt,
       "registration skipped for /Volumes/Oxmira 0.1.0/Oxmira.app"},
      {"/private/var/folders/x1/T/AppTranslocation/5D2C/d/Oxmira.app/Contents/MacOS/oxmira", 0,
       std::nullopt,
       "registration skipped for /private/var/folders/x1/T/AppTranslocation/5D2C/d/Oxmira.app"},
      // Only a path that begins with /Volumes/ is a mounted volume.
      {"/Users/u/Volumes/Oxmira.app/Contents/MacOS/oxmira", 0, "/Users/u/Volumes/Oxmira.app",
       "registered with Launch Services (status 0): /Users/u/Volumes/Oxmira.app"},
      {"/Users/u/work/build/oxmira", 0, std::nullopt, "registration skipped for /Users/u"},
      {"/Applications/Oxmira.APP/Contents/MacOS/oxmira", 0, std::nullopt,
       "registration skipped for /Applications/Oxmira.APP"},
      {"/Applications/Oxmira/Contents/MacOS/oxmira", 0, std::nullopt,
       "registration skipped for /Applications/Oxmira"},
      // Components are removed as text: ".." is not resolved.
      {"/Applications/Oxmira.app/Contents/MacOS/../oxmira", 0, std::nullopt,
       "registration skipped for /Applications/Oxmira.app/Contents"},
      // Four components (the root counts) still leave one: the root itself.
      {"/a/b/c", 0, std::nullopt, "registration skipped for /"},
      {"/a/b", 0, std::nullopt, std::nullopt},
      {"/", 0, std::nullopt, std::nullopt},
      {"", 0, std::nullopt, std::nullopt},
      // No URL for the path: nothing to log.
      {"/Applications/Oxmira.app/Contents/MacOS/oxmira", std::nullopt, "/Applications/Oxmira.app",
       std::nullopt},
      // The log gets the replaced text, the system the path's own bytes.
      {"/Users/\xFF\xFEu/Oxmira.app/Contents/MacOS/oxmira", 0, "/Users/\xFF\xFEu/Oxmira.app",
       "registered with Launch Services (status 0): " + replaced},
      {"/Volumes/Disk\xC3/Oxmira.app/Contents/MacOS/oxmira", 0, std::nullopt,
       fmt::format("registration skipped for /Volumes/Disk{}/Oxmira.app", kReplacement)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto outcome = register_for(c.executable, c.status);
    EXPECT_EQ(outcome.registered, c.registered ? std::vector{*c.registered} : Texts{});
    EXPECT_EQ(outcome.logged, c.logged ? std::vector{*c.logged} : Texts{});
  }
}

TEST(Registration, WithoutLaunchServicesEveryBundleIsSkipped) {
  const auto outcome = register_for("/Applications/Oxmira.app/Contents/MacOS/oxmira", 0, false);
  EXPECT_EQ(outcome.logged, Texts{"registration skipped for /Applications/Oxmira.app"});
}

#ifdef __linux__
TEST(Registration, RunningProgramOnLinuxIsSkippedForItsBuildFolder) {
  const test::TempDir logs;
  auto shell = std::make_shared<test::FakeShell>();
  shell->log_dir = logs.path();
  register_with_launch_services(*App::create(shell));
  const auto executable = std::filesystem::read_symlink("/proc/self/exe");
  const auto folder = executable.parent_path().parent_path().parent_path();
  const auto log = test::read_all(logs / "oxmira.log");
  EXPECT_EQ(log.substr(log.find(' ') + 1), "registration skipped for " + folder.string() + "\n");
}
#endif

}  // namespace
}  // namespace oxmira
