/*
 * Builds the application's menu bar from a MenuBar model and wires each entry to a GAction in the
 * application's action map. install_menu first registers the fixed actions, then walks each
 * submenu. Program items become "menu.<id>" actions whose activation reports the id through
 * handlers().on_menu, check items become boolean-state actions, and standard items point at the
 * fixed actions through standard_item. Accelerators collected in shortcuts_ feed the shortcuts
 * window. install_menu and set_menu_checked run through main_.call, so a caller on another thread
 * waits for the main loop, or gets an error once it has ended.
 */
#include "identity.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"

// Draws the menu model as the application's menu bar. Standard items that mean nothing on
// Linux (Services, Hide, Hide Others, Show All) stay in the model and are left out here.

namespace oxmira::gtk {
namespace {

// "CmdOrCtrl+Shift+E" -> "<Control><Shift>e"
std::string gtk_accelerator(const std::string& shortcut) {
  // Splits on '+': every part before the last is a modifier and the last is the key. For
  // "CmdOrCtrl+Shift+E", the parts "CmdOrCtrl" and "Shift" add <Control><Shift>, and "E" becomes
  // the key, lowered to "e" below. Modifier names not listed here are dropped without error.
  std::string accel, key;
  std::size_t start = 0;
  // The <= lets the last part, which has no '+' after it, be read; after it, start passes the size
  // and the loop ends.
  while (start <= shortcut.size()) {
    const auto end = std::min(shortcut.find('+', start), shortcut.size());
    const std::string part = shortcut.substr(start, end - start);
    if (end == shortcut.size()) {
      key = part;
    } else if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control") {
      accel += "<Control>";
    } else if (part == "Shift") {
      accel += "<Shift>";
    } else if (part == "Alt") {
      accel += "<Alt>";
    }
    start = end + 1;
  }
  // A punctuation key goes by its name: "?" is "question".
  if (key.size() == 1 && !g_ascii_isalnum(key[0]))
    if (const char* name = gdk_keyval_name(gdk_unicode_to_keyval(key[0]))) key = name;
  // Letters in lower case; named keys ("F5") as GTK spells them.
  if (key.size() == 1) key[0] = static_cast<char>(g_ascii_tolower(key[0]));
  return accel + key;
}

// How a standard item looks on this platform: its label, the action it activates and its
// accelerator in GTK syntax; entries written with three values keep bound true.
struct Standard {
  const char* label;
  const char* action;  // nullptr: left out on Linux
  const char* accel;   // nullptr for none
  bool bound = true;   // false: only shown, since the web view handles the keys itself
};

// Items left out on this platform, and any value the switch does not match, come back with a null
// action, which install_menu skips.
Standard standard_item(StandardItem item) {
  switch (item) {
    case StandardItem::about:
      return {"About Oxmira", "app.about", nullptr};
    case StandardItem::keyboard_shortcuts:
      return {"Keyboard Shortcuts", "app.shortcuts", "<Control>question"};
    case StandardItem::quit:
      return {"Quit", "app.quit", "<Control>q"};
    case StandardItem::undo:
      return {"Undo", "app.edit-undo", "<Control>z", false};
    case StandardItem::redo:
      return {"Redo", "app.edit-redo", "<Shift><Control>z", false};
    case StandardItem::cut:
      return {"Cut", "app.edit-cut", "<Control>x", false};
    case StandardItem::copy:
      return {"Copy", "app.edit-copy", "<Control>c", false};
    case StandardItem::paste:
      return {"Paste", "app.edit-paste", "<Control>v", false};
    case StandardItem::select_all:
      return {"Select All", "app.edit-select-all", "<Control>a", false};
    case StandardItem::minimize:
      return {"Minimize", "app.minimize", nullptr};
    case StandardItem::full_screen:
      return {"Full Screen", "app.full-screen", "F11"};
    case StandardItem::close_window:
      return {"Close Window", "app.close-window", "<Control>w"};
    case StandardItem::services:
    case StandardItem::hide:
    case StandardItem::hide_others:
    case StandardItem::show_all:
      break;
  }
  return {nullptr, nullptr, nullptr};
}

// Kept above the user's window and destroyed with it; the logo is the icon named by the
// application id.
void show_about(GtkShell& shell) {
  auto* about = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  gtk_about_dialog_set_program_name(about, identity::product_name);
  gtk_about_dialog_set_version(about, shell.version().c_str());
  gtk_about_dialog_set_comments(about,
                                "Shows self-contained HTML decks, each in a window of its own and "
                                "in a sandbox that keeps it off the network.");
  gtk_about_dialog_set_website(about, identity::website);
  // Only the exact string "MIT" maps to GTK's MIT/X11 text; any other license is reported as
  // custom.
  gtk_about_dialog_set_license_type(about, std::string_view(identity::license) == "MIT"
                                               ? GTK_LICENSE_MIT_X11
                                               : GTK_LICENSE_CUSTOM);
  gtk_about_dialog_set_logo_icon_name(about, shell.application_id().c_str());
  const char* built_with[] = {"GTK https://gtk.org",
                              "WebKitGTK https://webkitgtk.org",
                              "{fmt} https://fmt.dev",
                              "JSON for Modern C++ https://json.nlohmann.me",
                              "uriparser https://uriparser.github.io",
                              nullptr};
  gtk_about_dialog_add_credit_section(about, "Built with", built_with);
  gtk_window_set_transient_for(GTK_WINDOW(about), shell.user_window());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
  gtk_window_present(GTK_WINDOW(about));
}

// Every accelerator of the menu bar, grouped as the menu groups them.
void show_shortcuts(GtkShell& shell) {
  // Builds a GtkBuilder description by hand: one section holding a group for each run of
  // consecutive shortcuts with the same menu title, closing the open group before each new one and
  // once at the end. install_menu appends shortcuts submenu by submenu, so each menu gives one
  // group; with no shortcuts, no group is written.
  std::string xml =
      "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"
      "<property name=\"modal\">0</property><child><object class=\"GtkShortcutsSection\">"
      "<property name=\"section-name\">menu</property>";
  std::string group;
  for (const auto& shortcut : shell.shortcuts()) {
    if (shortcut.menu != group) {
      if (!group.empty()) xml += "</object></child>";
      group = shortcut.menu;
      // Escaped so that an '&' or '<' in a title or accelerator cannot break the XML.
      xml += "<child><object class=\"GtkShortcutsGroup\"><property name=\"title\">" +
             std::string(GCharPtr(g_markup_escape_text(group.c_str(), -1)).get()) + "</property>";
    }
    xml += "<child><object class=\"GtkShortcutsShortcut\"><property name=\"title\">" +
           std::string(GCharPtr(g_markup_escape_text(shortcut.title.c_str(), -1)).get()) +
           "</property><property name=\"accelerator\">" +
           std::string(GCharPtr(g_markup_escape_text(shortcut.accel.c_str(), -1)).get()) +
           "</property></object></child>";
  }
  if (!group.empty()) xml += "</object></child>";
  xml += "</object></child></object></interface>";
  const auto builder = GObjectPtr<GtkBuilder>::adopt(gtk_builder_new_from_string(xml.c_str(), -1));
  auto* window = GTK_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts"));
  gtk_window_set_transient_for(window, shell.user_window());
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_present(window);
}

// The shell's address is the signal's user data, so the shell has to outlive the application's
// actions; the map keeps its own reference to the action.
void add_action(GtkShell& shell, const char* name, GCallback activate) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
  g_signal_connect(action.get(), "activate", activate, &shell);
  g_action_map_add_action(G_ACTION_MAP(shell.application()), G_ACTION(action.get()));
}

void edit_command(GtkShell& shell, const char* command) {
  // Does nothing when no web view has focus.
  if (auto* view = shell.focused_view()) webkit_web_view_execute_editing_command(view, command);
}

GtkWindow* active_window(GtkShell& shell) {
  return gtk_application_get_active_window(shell.application());
}

// The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK; the body
// sees the shell as `shell`, and bodies with statements come wrapped in braces.
#define OXMIRA_ACTION(body)                                  \
  G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) { \
    auto& shell = *static_cast<GtkShell*>(self);             \
    body;                                                    \
  })

// Registers every action that standard_item names; registering the same name again replaces the
// earlier action.
void add_standard_actions(GtkShell& shell) {
  add_action(shell, "about", OXMIRA_ACTION(show_about(shell)));
  add_action(shell, "shortcuts", OXMIRA_ACTION(show_shortcuts(shell)));
  add_action(shell, "quit", OXMIRA_ACTION(shell.quit()));
  add_action(shell, "edit-undo", OXMIRA_ACTION(edit_command(shell, WEBKIT_EDITING_COMMAND_UNDO)));
  add_action(shell, "edit-redo", OXMIRA_ACTION(edit_command(shell, WEBKIT_EDITING_COMMAND_REDO)));
  add_action(shell, "edit-cut", OXMIRA_ACTION(edit_command(shell, WEBKIT_EDITING_COMMAND_CUT)));
  add_action(shell, "edit-copy", OXMIRA_ACTION(edit_command(shell, WEBKIT_EDITING_COMMAND_COPY)));
  add_action(shell, "edit-paste", OXMIRA_ACTION(edit_command(shell, WEBKIT_EDITING_COMMAND_PASTE)));
  add_action(shell, "edit-select-all",
             OXMIRA_ACTION(edit_command(shell, WEBKIT_EDITING_COMMAND_SELECT_ALL)));
  add_action(shell, "minimize", OXMIRA_ACTION({
               if (auto* window = active_window(shell)) gtk_window_minimize(window);
             }));
  add_action(shell, "full-screen", OXMIRA_ACTION({
               if (auto* window = active_window(shell)) shell.toggle_full_screen(window);
             }));
  add_action(shell, "close-window", OXMIRA_ACTION({
               if (auto* window = active_window(shell)) gtk_window_close(window);
             }));
}

#undef OXMIRA_ACTION

// The program's own items report their id; the check mark is set by the program, not here.
void activate_program_item(GSimpleAction* action, GVariant*, gpointer self) {
  // install_menu stored the id on the action. Because a handler is connected to activate,
  // GSimpleAction does not toggle a boolean state itself, so a check item keeps its state until
  // set_menu_checked changes it.
  const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(action), "oxmira-id"));
  static_cast<GtkShell*>(self)->handlers().on_menu(id);
}

}  // namespace

std::expected<void, std::string> GtkShell::install_menu(const MenuBar& bar) {
  using Result = std::expected<void, std::string>;
  // The last argument is the answer when the loop has ended before the task ran.
  return main_.call(
      [&]() -> Result {
        if (!app_) return std::unexpected("the application is not running");
        add_standard_actions(*this);
        auto menubar = GObjectPtr<GMenu>::adopt(g_menu_new());
        for (const auto& submenu : bar.submenus) {
          auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
          auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
          // Appends the section only when it holds items, then starts a new one, so leading or
          // repeated separators leave no empty section: A, separator, separator, B gives sections
          // {A} and {B}.
          auto close_section = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
              g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
            section = GObjectPtr<GMenu>::adopt(g_menu_new());
          };
          for (const auto& entry : submenu.entries) {
            if (std::holds_alternative<MenuSeparator>(entry)) {
              close_section();
            } else if (const auto* item = std::get_if<MenuAction>(&entry)) {
              // Program items live in the application's map as "menu.<id>", so the menu refers to
              // them as "app.menu.<id>". An id already registered there, by this install or an
              // earlier one, is refused.
              const std::string action = "menu." + item->id;
              if (item->id.empty() ||
                  g_action_map_lookup_action(G_ACTION_MAP(app_.get()), action.c_str()))
                return std::unexpected("menu item id is empty or taken: " + item->id);
              auto simple =
                  GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(action.c_str(), nullptr));
              // The id is copied onto the action and freed with it.
              g_object_set_data_full(G_OBJECT(simple.get()), "oxmira-id",
                                     g_strdup(item->id.c_str()), g_free);
              g_signal_connect(simple.get(), "activate", G_CALLBACK(activate_program_item), this);
              g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(simple.get()));
              const std::string detailed = "app." + action;
              g_menu_append(section.get(), item->title.c_str(), detailed.c_str());
              if (!item->shortcut.empty()) {
                const std::string accel = gtk_accelerator(item->shortcut);
                const char* accels[] = {accel.c_str(), nullptr};
                gtk_application_set_accels_for_action(app_.get(), detailed.c_str(), accels);
                shortcuts_.push_back({submenu.title, item->title, accel});
              }
            } else if (const auto* check = std::get_if<MenuCheck>(&entry)) {
              const std::string action = "menu." + check->id;
              // The state starts at the item's checked value.
              auto simple = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new_stateful(
                  action.c_str(), nullptr, g_variant_new_boolean(check->checked)));
              g_simple_action_set_enabled(simple.get(), check->enabled);
              g_object_set_data_full(G_OBJECT(simple.get()), "oxmira-id",
                                     g_strdup(check->id.c_str()), g_free);
              g_signal_connect(simple.get(), "activate", G_CALLBACK(activate_program_item), this);
              g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(simple.get()));
              g_menu_append(section.get(), check->title.c_str(), ("app." + action).c_str());
            } else if (const auto* standard = std::get_if<StandardItem>(&entry)) {
              const auto drawn = standard_item(*standard);
              if (!drawn.action) continue;
              auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(drawn.label, drawn.action));
              // GTK handles a bound accelerator and activates the action. An unbound one is only
              // written on the item as its "accel" attribute, so the menu shows the keys while the
              // focused web view receives them; both kinds are listed in the shortcuts window.
              if (drawn.accel && drawn.bound) {
                const char* accels[] = {drawn.accel, nullptr};
                gtk_application_set_accels_for_action(app_.get(), drawn.action, accels);
              } else if (drawn.accel) {
                g_menu_item_set_attribute(item.get(), "accel", "s", drawn.accel);
              }
              if (drawn.accel) shortcuts_.push_back({submenu.title, drawn.label, drawn.accel});
              g_menu_append_item(section.get(), item.get());
            }
          }
          // Flushes the last section, which has no separator after it.
          close_section();
          g_menu_append_submenu(menubar.get(), submenu.title.c_str(), G_MENU_MODEL(menu.get()));
        }
        gtk_application_set_menubar(app_.get(), G_MENU_MODEL(menubar.get()));
        return {};
      },
      Result(std::unexpected("the event loop has ended")));
}

std::expected<void, std::string> GtkShell::set_menu_checked(const std::string& id, bool checked) {
  using Result = std::expected<void, std::string>;
  return main_.call(
      [&]() -> Result {
        auto* action = g_action_map_lookup_action(G_ACTION_MAP(app_.get()), ("menu." + id).c_str());
        // Fails with a message when nothing is registered under "menu.<id>".
        if (!action || !G_IS_SIMPLE_ACTION(action)) return std::unexpected("no check item " + id);
        g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(checked));
        return {};
      },
      Result(std::unexpected("the event loop has ended")));
}

}  // namespace oxmira::gtk
