/*
 * Gathers what the machine offers for drawing and turns it into a renderer choice with a reason.
 * read_graphics_facts fills a GraphicsFacts from the environment, /sys/class/drm and /dev, and
 * choose_renderer looks only at that struct, so it can be handed made-up facts. A GSK_RENDERER set
 * by the user wins first, then software GL forced through Mesa's variables picks cairo. Otherwise
 * cairo is picked only when no render node has a real driver and no NVIDIA control device exists.
 */
#include "platform/gtk/renderer_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace oxmira::gtk {
namespace {

// Kernel drivers that give a render node without a GPU behind it.
constexpr std::array<std::string_view, 2> virtual_drivers{"vgem", "vkms"};

// As Mesa reads its switches: set and none of its words for no.
bool is_true(const char* value) {
  // Unset or empty reads as false. "FALSE" lowercases to "false" and reads as false, while "1",
  // "yes" or any other word reads as true.
  if (!value || !*value) return false;
  std::string word(value);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word != "0" && word != "n" && word != "no" && word != "f" && word != "false";
}

bool is_software_gallium(const char* driver) {
  const std::string_view name = driver ? driver : "";
  return name == "llvmpipe" || name == "softpipe" || name == "swr";
}

}  // namespace

// The order of checks is the order of precedence: the user's own setting, then forced software,
// then whether a GPU is present.
RendererChoice choose_renderer(const GraphicsFacts& facts) {
  if (facts.user_renderer) return {std::nullopt, "GSK_RENDERER set by the user"};
  if (facts.software_gl_forced) return {"cairo", "software GL asked for in the environment"};
  // A render node counts as a GPU unless its driver is vgem or vkms. An unreadable driver is
  // stored as an empty name, which is in neither list, so drivers {"vkms", ""} give gpu = true.
  const bool gpu = facts.nvidia_device ||
                   std::any_of(facts.render_node_drivers.begin(), facts.render_node_drivers.end(),
                               [](const std::string& driver) {
                                 return std::find(virtual_drivers.begin(), virtual_drivers.end(),
                                                  driver) == virtual_drivers.end();
                               });
  // Reached with no render nodes at all and no /dev/nvidiactl, or when every node is virtual.
  if (!gpu) return {"cairo", "no GPU render node"};
  return {std::nullopt, "GPU present"};
}

GraphicsFacts read_graphics_facts() {
  namespace fs = std::filesystem;
  GraphicsFacts facts;
  if (const char* renderer = std::getenv("GSK_RENDERER"); renderer && *renderer)
    facts.user_renderer = renderer;
  facts.software_gl_forced = is_true(std::getenv("LIBGL_ALWAYS_SOFTWARE")) ||
                             is_software_gallium(std::getenv("GALLIUM_DRIVER"));
  std::error_code error;
  // The error_code overload does not throw: a missing /sys/class/drm leaves error set and the loop
  // runs no times, so no drivers are listed.
  for (const auto& entry : fs::directory_iterator("/sys/class/drm", error)) {
    // Only render nodes count; card and connector entries in the same folder are skipped.
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    std::error_code unreadable;
    // The device's driver link ends in the kernel driver's name, and its last component is what is
    // kept.
    const auto driver = fs::read_symlink(entry.path() / "device" / "driver", unreadable);
    facts.render_node_drivers.push_back(unreadable ? "" : driver.filename().string());
  }
  // The same error_code is reused; on failure exists reports false instead of throwing.
  facts.nvidia_device = fs::exists("/dev/nvidiactl", error);
  return facts;
}

}  // namespace oxmira::gtk
