#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oxmira {

class App;

// Registers the running application bundle with the system, once per start. Never fails
// visibly: the outcome goes to the diagnostic log, or nowhere.
void register_with_launch_services(App& app);

// The bundle folder of an executable laid out as Bundle/Contents/MacOS/program: the path text
// with its last three components removed. Nothing when it runs out of components first.
std::optional<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable);

// An application bundle ("app", case-sensitive) that runs neither translocated nor from a
// mounted volume.
bool is_registrable_bundle(const std::filesystem::path& bundle);

std::string registration_skipped_message(const std::filesystem::path& bundle);
std::string registration_done_message(std::int32_t status, const std::filesystem::path& bundle);

// Registers the bundle folder named by the path bytes and returns the system's status, or
// nothing when the path could not be made into a URL.
using BundleRegistrar = std::function<std::optional<std::int32_t>(std::string_view path_bytes)>;

// The steps after the executable path is known. An empty registrar stands for a system without
// Launch Services: every bundle is then skipped.
void register_bundle_of(App& app, const std::filesystem::path& executable,
                        const BundleRegistrar& registrar);

}  // namespace oxmira
