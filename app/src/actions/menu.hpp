#pragma once

#include <expected>
#include <string>

#include "platform/menu.hpp"

namespace oxmira {

class App;

// The application's menu bar.
MenuBar application_menu();

// Installs the menu bar and keeps the network check item. The error is the shell's.
std::expected<void, std::string> build_menu(App& app);

// Turns a chosen program item into its action; other ids do nothing.
void handle_menu_event(App& app, const std::string& id);

}  // namespace oxmira
