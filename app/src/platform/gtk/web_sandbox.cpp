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

}  // namespace

std::optional<std::string> prepare_web_sandbox() {
  if (g_strcmp0(g_getenv(off_switch), "1") == 0) return std::string(off_switch) + " is set";
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return std::nullopt;  // Flatpak's own
  const GCharPtr bwrap(g_find_program_in_path("bwrap"));
  std::optional<std::string> problem;
  if (!bwrap) {
    problem = "bubblewrap (bwrap) is not installed";
  } else {
    // The namespaces WebKit asks for, around a command that does nothing.
    const char* argv[] = {
        bwrap.get(),     "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
        "--unshare-all", "--die-with-parent", "true", nullptr};
    char* errors = nullptr;
    int status = 0;
    GError* raw_error = nullptr;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                     nullptr, nullptr, nullptr, &errors, &status, &raw_error);
    const ErrorPtr error(raw_error);
    const GCharPtr owned_errors(errors);
    if (!ran)
      problem = std::string("bubblewrap cannot run: ") + error->message;
    else if (!g_spawn_check_wait_status(status, nullptr))
      problem = "bubblewrap cannot start here: " + failure_of(status, errors);
  }
  if (problem) g_setenv(off_switch, "1", TRUE);
  return problem;
}

}  // namespace oxmira::gtk
