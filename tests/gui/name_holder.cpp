#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// Another program holding a bus name, for the launch test: owns the name given on its command
// line, says "owned" on its standard output once it does, and runs until it is stopped.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(
      g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
  g_bus_own_name(
      G_BUS_TYPE_SESSION, argv[1], G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const char*, gpointer) {
        std::puts("owned");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer) { std::exit(1); }, nullptr, nullptr);
  g_main_loop_run(loop.get());
  return 0;
}
