#include <system_error>

#include "system/launch_services.hpp"

namespace oxmira {

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// No Launch Services here: the registration ends in "registration skipped".
BundleRegistrar system_bundle_registrar() {
  return {};
}

}  // namespace oxmira
