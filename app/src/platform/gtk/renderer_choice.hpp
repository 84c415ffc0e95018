#pragma once

#include <optional>
#include <string>
#include <vector>

// Which renderer GTK draws our windows with. On a software rasteriser GTK's GL renderer costs
// far more memory per window than its cairo renderer and draws no faster, so there we pick
// cairo; with a GPU, GTK's own choice stands. Free of GTK: decided before GTK starts.

namespace oxmira::gtk {

// What the machine offers for drawing, as far as can be told without starting GL.
struct GraphicsFacts {
  std::optional<std::string> user_renderer;      // GSK_RENDERER, when the user set it
  bool software_gl_forced = false;               // Mesa told to rasterise in software
  std::vector<std::string> render_node_drivers;  // kernel driver of each GPU render node
  bool nvidia_device = false;                    // NVIDIA's own driver, which may have no node
};

struct RendererChoice {
  std::optional<std::string> renderer;  // what to set GSK_RENDERER to; none: GTK's default
  std::string reason;
};

RendererChoice choose_renderer(const GraphicsFacts& facts);

// Reads the environment, /sys/class/drm and /dev.
GraphicsFacts read_graphics_facts();

}  // namespace oxmira::gtk
