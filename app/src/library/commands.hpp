#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell.hpp"

namespace oxmira {

class App;

// Runs a page command for the window `label`, after checking the permissions: a call that the
// command permissions (library/permissions.hpp) do not allow for that window is refused with an
// error reply before anything runs. The five commands reply null, or the recents list for
// "recent_decks"; errors come only from the refusal, a missing or non-string `path` argument
// and an unknown command name, and in all three cases nothing has run.
CommandReply dispatch_command(App& app, const std::string& label, const std::string& name,
                              const nlohmann::json& args);

}  // namespace oxmira
