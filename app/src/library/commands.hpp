#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell.hpp"

namespace oxmira {

class App;

// Runs a page command for the window `label`, after checking the permissions.
CommandReply dispatch_command(App& app, const std::string& label, const std::string& name,
                              const nlohmann::json& args);

}  // namespace oxmira
