/*
 * Finds the bundle folder around the running executable and asks the platform's registrar to
 * register it, logging the outcome: bundle_path_of strips three path components as text,
 * is_registrable_bundle turns away bundles that are not .app, are translocated or sit on a mounted
 * volume, and register_bundle_of calls the registrar and writes one log line.
 */
#include "system/registration.hpp"

#include <string_view>

#include <fmt/format.h>

#include "system/launch_services.hpp"
#include "system/log.hpp"
#include "util/utf8.hpp"

namespace oxmira {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The text before the last component, or nothing when no component is left to remove. A
// textual step on purpose: links and ".." stay as they are.
std::optional<std::string> without_last_component(std::string_view text) {
  text = without_trailing_slashes(text);
  if (text.empty() || text == "/") return std::nullopt;
  const auto slash = text.rfind('/');
  // A bare name such as "MacOS" has an empty parent, which still counts as one component removed.
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return std::string("/");
  return std::string(without_trailing_slashes(text.substr(0, slash)));
}

}  // namespace

std::optional<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable) {
  std::string text = executable.native();
  // For /Apps/X.app/Contents/MacOS/x the three steps give /Apps/X.app/Contents/MacOS, then
  // /Apps/X.app/Contents, then /Apps/X.app; a relative x/y runs out at the third step and gives
  // nothing.
  for (int level = 0; level < 3; ++level) {
    auto parent = without_last_component(text);
    if (!parent) return std::nullopt;
    text = std::move(*parent);
  }
  return std::filesystem::path(std::move(text));
}

bool is_registrable_bundle(const std::filesystem::path& bundle) {
  if (bundle.extension().native() != ".app") return false;
  const auto text = display_path(bundle);
  return !text.contains("/AppTranslocation/") && !text.starts_with("/Volumes/");
}

std::string registration_skipped_message(const std::filesystem::path& bundle) {
  return fmt::format("registration skipped for {}", display_path(bundle));
}

std::string registration_done_message(std::int32_t status, const std::filesystem::path& bundle) {
  return fmt::format("registered with Launch Services (status {}): {}", status,
                     display_path(bundle));
}

void register_bundle_of(App& app, const std::filesystem::path& executable,
                        const BundleRegistrar& registrar) {
  const auto bundle = bundle_path_of(executable);
  // No bundle path means no log line at all, unlike a skipped registration.
  if (!bundle) return;
  if (!registrar || !is_registrable_bundle(*bundle)) {
    log_line(app, registration_skipped_message(*bundle));
    return;
  }
  // The system gets the path's own bytes; only the log sees the replaced text.
  const auto status = registrar(bundle->native());
  // A path the registrar could not turn into a URL also leaves no log line.
  if (!status) return;
  log_line(app, registration_done_message(*status, *bundle));
}

void register_with_launch_services(App& app) {
  const auto executable = current_executable_path();
  if (!executable) return;
  register_bundle_of(app, *executable, system_bundle_registrar());
}

}  // namespace oxmira
