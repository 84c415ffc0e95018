#include "platform/gtk/launching_application.hpp"

#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace oxmira::gtk {
namespace {

struct LaunchingApplication {
  GtkApplication parent;
};

struct LaunchingApplicationClass {
  GtkApplicationClass parent;
};

G_DEFINE_TYPE(LaunchingApplication, launching_application, GTK_TYPE_APPLICATION)

// GDK takes the launch's variables out of the environment as the program starts, before main,
// and keeps them for a display this launch never opens; the process's first environment still
// holds them.
std::optional<std::string> first_environment(std::string_view name) {
  std::ifstream environment("/proc/self/environ", std::ios::binary);
  for (std::string entry; std::getline(environment, entry, '\0');)
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

// Under the keys GTK's primary instance reads: it ends the sequence once the launch is handled.
void add_platform_data(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(launching_application_parent_class)->add_platform_data(application, builder);
  if (gdk_display_get_default()) return;  // GTK has added what its display knows
  for (const auto& [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                                      std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}})
    if (const auto value = first_environment(variable);
        value && g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr))
      g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(value->c_str()));
}

void launching_application_class_init(LaunchingApplicationClass* type) {
  G_APPLICATION_CLASS(type)->add_platform_data = add_platform_data;
}

void launching_application_init(LaunchingApplication*) {}

}  // namespace

GtkApplication* new_launching_application(const char* id, GApplicationFlags flags) {
  return GTK_APPLICATION(g_object_new(launching_application_get_type(), "application-id", id,
                                      "flags", flags, nullptr));
}

}  // namespace oxmira::gtk
