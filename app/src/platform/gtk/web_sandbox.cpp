#include "platform/gtk/web_sandbox.hpp"

#include <glib.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace oxmira::gtk {
namespace {

constexpr const char* off_switch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// The first line of what bubblewrap said, or its exit status.
std::string failure_of(int wait_status, const char* errors) {
  std::string text = errors ? errors : "";
  text = text.substr(0, text.find('\n'));
  if (text.empty()) text = "exit status " + std::to_string(wait_status);
  return text;
}

// Off the main thread: touches no environment but the copy it is given, which GTK's start-up may
// change meanwhile.
std::optional<std::string> try_bubblewrap(const std::string& bwrap, const GStrvPtr& environment) {
  // The namespaces WebKit asks for, around a command that does nothing.
  const char* argv[] = {
      bwrap.c_str(),   "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
      "--unshare-all", "--die-with-parent", "true", nullptr};
  char* errors = nullptr;
  int status = 0;
  GError* raw_error = nullptr;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<char**>(argv), environment.get(), G_SPAWN_STDOUT_TO_DEV_NULL,
                   nullptr, nullptr, nullptr, &errors, &status, &raw_error);
  const ErrorPtr error(raw_error);
  const GCharPtr owned_errors(errors);
  if (!ran) return std::string("bubblewrap cannot run: ") + error->message;
  if (!g_spawn_check_wait_status(status, nullptr))
    return "bubblewrap cannot start here: " + failure_of(status, errors);
  return std::nullopt;
}

// WebKit cannot name a folder whose name is not UTF-8 to bubblewrap, and every web process it
// starts there dies at once, taking the program with it.
const char* folder_not_utf8() {
  const struct {
    const char* name;
    const char* path;
  } folders[] = {{"home", g_get_home_dir()},
                 {"cache", g_get_user_cache_dir()},
                 {"data", g_get_user_data_dir()},
                 {"config", g_get_user_config_dir()},
                 {"runtime", g_get_user_runtime_dir()},
                 {"temporary", g_get_tmp_dir()}};
  for (const auto& folder : folders)
    if (!g_utf8_validate(folder.path, -1, nullptr)) return folder.name;
  return nullptr;
}

}  // namespace

WebSandboxCheck WebSandboxCheck::begin() {
  WebSandboxCheck check;
  if (g_strcmp0(g_getenv(off_switch), "1") == 0) {
    check.problem_ = std::string(off_switch) + " is set";
  } else if (const char* folder = folder_not_utf8()) {
    check.problem_ = std::string("the name of the ") + folder + " folder is not UTF-8";
  } else if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) {
    // Flatpak's own sandbox: nothing to check.
  } else if (const GCharPtr bwrap(g_find_program_in_path("bwrap")); !bwrap) {
    check.problem_ = "bubblewrap (bwrap) is not installed";
  } else {
    check.trial_ = std::async(std::launch::async, [bwrap = std::string(bwrap.get()),
                                                   environment = GStrvPtr(g_get_environ())] {
      return try_bubblewrap(bwrap, environment);
    });
  }
  return check;
}

std::optional<std::string> WebSandboxCheck::finish() {
  if (trial_.valid()) problem_ = trial_.get();
  if (problem_) g_setenv(off_switch, "1", TRUE);
  return problem_;
}

}  // namespace oxmira::gtk
