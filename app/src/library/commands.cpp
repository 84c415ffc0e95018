/*
 * Dispatches page commands by name for one window. An unknown name is rejected first, then a name
 * not allowed for the window's label. The remaining commands either take no argument or share one
 * string `path` argument that is checked before anything runs. Argument errors copy the wording of
 * the shell's own messages.
 */
#include "library/commands.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "app.hpp"
#include "decks/open_deck.hpp"
#include "library/permissions.hpp"
#include "library/pick_and_open.hpp"
#include "library/recents.hpp"
#include "util/file_kind.hpp"

namespace oxmira {
namespace {

using Json = CommandReply::value_type;

// The known commands; they are checked before the permission test, so an unknown name reports "not
// found" rather than "not allowed".
constexpr std::array<std::string_view, 5> command_names = {
    "recent_decks", "open_deck_path", "choose_deck", "forget_deck", "reveal_deck"};

// What a JSON value is, in the words of the shell's argument errors.
std::string describe(const nlohmann::json& value) {
  // Strings, binary and discarded values fall through to "value"; only the types path_argument can
  // reject besides strings matter here.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The `path` argument as text, or the shell's argument error.
std::expected<std::string, std::string> path_argument(const std::string& command,
                                                      const nlohmann::json& args) {
  const auto prefix = fmt::format("invalid args `path` for command `{}`: ", command);
  // Non-object arguments and a missing key give the same "missing required key" message.
  if (!args.is_object() || !args.contains("path"))
    return std::unexpected(prefix + fmt::format("command {} missing required key path", command));
  const auto& path = args.at("path");
  if (!path.is_string())
    return std::unexpected(prefix +
                           fmt::format("invalid type: {}, expected a string", describe(path)));
  return path.get<std::string>();
}

Json recent_decks(App& app) {
  Json reply = Json::array();
  auto list = load_recents(app);
  // The page shows what the store keeps; a longer hand-written file is cut here too.
  if (list.size() > max_recent_decks) list.resize(max_recent_decks);
  for (auto& deck : list) {
    // Whether the file still exists is worked out for each reply and only sent to the page.
    deck.exists = names_regular_file(deck.path);  // not written back
    reply.push_back(to_json(deck));
  }
  return reply;
}

}  // namespace

CommandReply dispatch_command(App& app, const std::string& label, const std::string& name,
                              const nlohmann::json& args) {
  const bool known =
      std::find(command_names.begin(), command_names.end(), name) != command_names.end();
  if (!known) return std::unexpected(fmt::format("command {} not found", name));
  // The permission check uses the window label, so the same command may pass on one window and be
  // refused on another.
  if (!command_allowed(label, name))
    return std::unexpected(fmt::format("command {} not allowed on window {}", name, label));

  if (name == "recent_decks") return recent_decks(app);
  if (name == "choose_deck") {
    pick_and_open(app);
    // The reply is null as soon as pick_and_open returns; nothing about the choice comes back
    // through this reply.
    return nullptr;
  }

  // Every command left after this point needs `path`; a bad argument returns before any of them
  // runs.
  const auto path = path_argument(name, args);
  if (!path) return std::unexpected(path.error());
  if (name == "open_deck_path") {
    // Only the text is converted to a path here; open_deck reports its own failures through
    // error_dialog, never through this reply.
    open_deck(app, std::filesystem::path(*path));
  } else if (name == "forget_deck") {
    forget_deck(app, *path);
  } else {  // reveal_deck
    (void)app.shell().reveal_path(std::filesystem::path(*path));
  }
  return nullptr;
}

}  // namespace oxmira
