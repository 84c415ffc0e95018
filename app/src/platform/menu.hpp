#pragma once

#include <string>
#include <variant>
#include <vector>

namespace oxmira {

// The menu bar as plain data; each backend draws it in its own toolkit.

struct MenuAction {
  std::string id;
  std::string title;
  std::string shortcut;  // accelerator syntax, "CmdOrCtrl+Shift+E"; empty for none
};

struct MenuCheck {
  std::string id;
  std::string title;
  bool enabled = true;
  bool checked = false;
};

enum class StandardItem {
  about,
  keyboard_shortcuts,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  full_screen,
  close_window,
};

struct MenuSeparator {
  bool operator==(const MenuSeparator&) const = default;
};

using MenuEntry = std::variant<MenuAction, MenuCheck, StandardItem, MenuSeparator>;

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

struct MenuBar {
  std::vector<Submenu> submenus;
};

}  // namespace oxmira
