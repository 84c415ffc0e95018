/*
 * Checks that choose_renderer names Cairo only when no render node names a real GPU driver or
 * software GL is forced, and the user has chosen no renderer, and that read_graphics_facts fills
 * those facts from environment variables. The table test builds GraphicsFacts positionally: the
 * user's renderer, whether software GL is forced, the render nodes' driver names, and whether
 * NVIDIA's driver is present. The second test sets each variable through ScopedVariable, so every
 * case sees only the value it sets and the process environment is restored afterwards.
 */
#include "platform/gtk/renderer_choice.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace oxmira::gtk {
namespace {

TEST(RendererChoice, CairoOnlyWithoutAGpuAndWithoutTheUsersOwnChoice) {
  struct Case {
    const char* what;
    GraphicsFacts facts;
    // An empty expectation means choose_renderer names no renderer; an unreadable driver name ("")
    // counts as a real GPU.
    std::optional<std::string> renderer;
  };
  const Case cases[] = {
      {"no render node at all", {}, "cairo"},
      {"only virtual nodes", {std::nullopt, false, {"vgem", "vkms"}, false}, "cairo"},
      {"an Intel GPU", {std::nullopt, false, {"i915"}, false}, std::nullopt},
      {"a GPU beside a virtual node",
       {std::nullopt, false, {"vgem", "amdgpu"}, false},
       std::nullopt},
      {"a node whose driver cannot be read", {std::nullopt, false, {""}, false}, std::nullopt},
      {"NVIDIA's driver without a node", {std::nullopt, false, {}, true}, std::nullopt},
      {"a GPU, software GL forced", {std::nullopt, true, {"i915"}, false}, "cairo"},
      {"the user's renderer, no GPU", {"ngl", false, {}, false}, std::nullopt},
      {"the user's renderer, software forced", {"vulkan", true, {}, false}, std::nullopt},
  };
  for (const auto& each : cases) {
    const auto choice = choose_renderer(each.facts);
    EXPECT_EQ(choice.renderer, each.renderer) << each.what;
    // Every choice, including no renderer, must carry a reason.
    EXPECT_FALSE(choice.reason.empty()) << each.what;
  }
}

// Restores one environment variable when the test ends.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv or unsetenv can overwrite the memory getenv pointed
    // to.
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was unset before is unset again rather than left empty.
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RendererChoice, ReadsTheUsersRendererAndMesasSoftwareSwitchesFromTheEnvironment) {
  // GALLIUM_DRIVER is cleared first so a value from the surrounding environment cannot force
  // software GL in the LIBGL_ALWAYS_SOFTWARE cases.
  const ScopedVariable no_gallium("GALLIUM_DRIVER", nullptr);
  {
    const ScopedVariable renderer("GSK_RENDERER", "gl");
    EXPECT_EQ(read_graphics_facts().user_renderer, "gl");
  }
  {
    const ScopedVariable renderer("GSK_RENDERER", "");
    // An empty GSK_RENDERER reads as no choice of the user's.
    EXPECT_EQ(read_graphics_facts().user_renderer, std::nullopt);
  }
  const struct {
    const char* value;
    bool forced;
  } switches[] = {{"1", true},      {"true", true}, {"yes", true}, {"0", false},
                  {"FALSE", false}, {"no", false},  {"", false},   {nullptr, false}};
  for (const auto& each : switches) {
    // Each iteration's variable is restored at the end of that iteration, before the next value is
    // set.
    const ScopedVariable software("LIBGL_ALWAYS_SOFTWARE", each.value);
    EXPECT_EQ(read_graphics_facts().software_gl_forced, each.forced)
        << (each.value ? each.value : "(unset)");
  }
  // With LIBGL_ALWAYS_SOFTWARE unset, only GALLIUM_DRIVER decides: llvmpipe and softpipe force
  // software GL, another driver such as iris does not.
  const ScopedVariable software("LIBGL_ALWAYS_SOFTWARE", nullptr);
  for (const auto& [driver, forced] :
       {std::pair{"llvmpipe", true}, std::pair{"softpipe", true}, std::pair{"iris", false}}) {
    const ScopedVariable gallium("GALLIUM_DRIVER", driver);
    EXPECT_EQ(read_graphics_facts().software_gl_forced, forced) << driver;
  }
}

}  // namespace
}  // namespace oxmira::gtk
