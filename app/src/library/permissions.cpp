/*
 * Builds, once, the table of page commands that each window label may call. The built-in
 * capability names its windows and permission identifiers. resolve_capabilities maps each non-core
 * identifier to a command permission, files the command under allowed or denied for each window,
 * then removes denied commands from allowed ones. allowed_commands caches the result, and
 * command_allowed looks the label and the command up in it.
 */
#include "library/permissions.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace oxmira {
namespace {

// Matches library_label in library_window.hpp; only this label receives the library's commands.
constexpr std::string_view library_windows[] = {"main"};

constexpr std::string_view library_permissions[] = {
    "allow-choose-deck",    "allow-forget-deck",   "allow-open-deck-path",   "allow-recent-decks",
    "allow-reveal-deck",    "core:app:default",    "core:event:default",     "core:image:default",
    "core:menu:default",    "core:path:default",   "core:resources:default", "core:tray:default",
    "core:webview:default", "core:window:default",
};

constexpr Capability built_in[] = {
    {.identifier = "default",
     .windows = library_windows,
     .local_content_only = true,
     .permissions = library_permissions},
};

const CommandPermission* find_permission(std::string_view identifier) {
  const auto it = std::find_if(command_permissions.begin(), command_permissions.end(),
                               [&](const auto& p) { return p.identifier == identifier; });
  return it == command_permissions.end() ? nullptr : &*it;
}

}  // namespace

std::span<const Capability> capabilities() {
  return built_in;
}

std::expected<CommandAccess, std::string> resolve_capabilities(
    std::span<const Capability> capabilities) {
  CommandAccess allowed, denied;
  for (const auto& capability : capabilities) {
    for (const auto identifier : capability.permissions) {
      // Identifiers with the core prefix never reach the command table.
      if (identifier.starts_with(core_permission_prefix)) continue;
      const auto* permission = find_permission(identifier);
      // One unknown identifier fails the whole resolution, naming the identifier and its
      // capability.
      if (permission == nullptr)
        return std::unexpected("unknown permission " + std::string(identifier) + " in capability " +
                               std::string(capability.identifier));
      auto& table = permission->allows ? allowed : denied;
      for (const auto window : capability.windows)
        table[std::string(window)].emplace(permission->command);
    }
  }
  // A denial wins regardless of order: "main" allowed {a, b} and denied {b} ends with {a}.
  for (const auto& [window, commands] : denied) {
    const auto it = allowed.find(window);
    if (it == allowed.end()) continue;
    for (const auto& command : commands) it->second.erase(command);
  }
  return allowed;
}

const CommandAccess& allowed_commands() {
  // The function-local static is built on the first call, once, even when threads race for it.
  static const CommandAccess table = [] {
    auto resolved = resolve_capabilities(capabilities());
    if (!resolved) {
      // The built-in configuration is wrong: a build defect, not a run-time condition.
      std::fprintf(stderr, "invalid command permissions: %s\n", resolved.error().c_str());
      // Aborting stops the program rather than letting it run with a partial or empty command
      // table.
      std::abort();
    }
    return std::move(*resolved);
  }();
  return table;
}

bool command_allowed(std::string_view label, std::string_view command) {
  const auto& table = allowed_commands();
  // An unknown label finds no entry and is refused every command.
  const auto it = table.find(label);
  return it != table.end() && it->second.contains(command);
}

}  // namespace oxmira
