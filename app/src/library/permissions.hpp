#pragma once

#include <array>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace oxmira {

// The command permissions of the build configuration, as data. The shell's own
// bridge already exists only in the library window; the dispatcher checks every call against
// this table all the same, before any command runs.

struct CommandPermission {
  std::string_view identifier;  // "allow-recent-decks"
  std::string_view command;     // "recent_decks"
  bool allows = true;           // false: a deny- permission
};

// For each of the five page commands, one permission that allows it and one that denies it.
inline constexpr std::array<CommandPermission, 10> command_permissions{{
    {"allow-choose-deck", "choose_deck", true},
    {"allow-forget-deck", "forget_deck", true},
    {"allow-open-deck-path", "open_deck_path", true},
    {"allow-recent-decks", "recent_decks", true},
    {"allow-reveal-deck", "reveal_deck", true},
    {"deny-choose-deck", "choose_deck", false},
    {"deny-forget-deck", "forget_deck", false},
    {"deny-open-deck-path", "open_deck_path", false},
    {"deny-recent-decks", "recent_decks", false},
    {"deny-reveal-deck", "reveal_deck", false},
}};

// Permissions whose identifier begins with this belong to the shell's built-in facilities;
// they grant no command of the program.
inline constexpr std::string_view core_permission_prefix = "core:";

struct Capability {
  std::string_view identifier;
  std::span<const std::string_view> windows;  // window labels, matched exactly
  bool local_content_only = true;             // no remote origin may use it
  std::span<const std::string_view> permissions;
};

// The one capability in force: the library window "main" gets the five allow- permissions and
// the shell's default set for each of its facilities.
std::span<const Capability> capabilities();

// Window label -> the program's commands that window may call.
using CommandAccess = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// Resolves capabilities against the permission definitions; a deny- permission wins over an
// allow- permission for the same command and window. An unknown permission is an error.
std::expected<CommandAccess, std::string> resolve_capabilities(
    std::span<const Capability> capabilities);

// The built-in capabilities, resolved once.
const CommandAccess& allowed_commands();

bool command_allowed(std::string_view label, std::string_view command);

}  // namespace oxmira
