#pragma once

#include <filesystem>
#include <optional>

#include "system/registration.hpp"

namespace oxmira {

// The system side of the registration, one implementation per platform.

// The running program's path as the system reports it, not canonicalised.
std::optional<std::filesystem::path> current_executable_path();

// Launch Services where there is one; empty elsewhere.
BundleRegistrar system_bundle_registrar();

}  // namespace oxmira
