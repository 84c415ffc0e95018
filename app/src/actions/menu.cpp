/*
 * Describes the menu bar and turns chosen menu ids into actions. application_menu lists the items.
 * build_menu installs them and stores the network check item's id in the shared state, where
 * sync_network_item later looks it up to set the mark. handle_menu_event dispatches on the id, and
 * most actions work on the deck window that has focus.
 */
#include "actions/menu.hpp"

#include <chrono>
#include <memory>

#include "actions/export.hpp"
#include "actions/export_pdf.hpp"
#include "actions/network.hpp"
#include "app.hpp"
#include "decks/deck_protocol.hpp"
#include "library/library_window.hpp"
#include "library/pick_and_open.hpp"

namespace oxmira {
namespace {

// The same id is used for the check item, for the stored network_item and for dispatch, so all
// three must stay equal.
constexpr const char* network_id = "network";

// WebKit tells that a page is stuck only once it has left an event unanswered; a page stuck
// before the user touched it, or by the reload itself (in its unload handler), is asked.
constexpr auto stuck_check = std::chrono::seconds(3);

// Reloads the focused deck, or restarts its web process when the page is already unresponsive or
// turns silent after the reload starts.
void reload_focused_deck(App& app) {
  const auto deck = focused_deck(app);
  if (!deck) return;
  // A page stuck in a script never lets a navigation through: its process goes first.
  if (!app.shell().page_responsive(deck->label)) return restart_deck(app, *deck);
  (void)app.shell().navigate_window(deck->label, deck_url(deck->id));
  // If the page stays silent for stuck_check after the navigation, the deck is restarted. The weak
  // pointer lets the callback do nothing once the App is gone.
  app.shell().when_page_silent(deck->label, stuck_check,
                               [weak = std::weak_ptr<App>(app.handle()), deck = *deck] {
                                 if (const auto app = weak.lock()) restart_deck(*app, deck);
                               });
}

}  // namespace

MenuBar application_menu() {
  const MenuAction open{"open", "Open\u2026", "CmdOrCtrl+O"};
  const MenuAction export_item{"export", "Export as HTML\u2026", "CmdOrCtrl+Shift+E"};
  const MenuAction export_pdf_item{"export-pdf", "Export as PDF\u2026", "CmdOrCtrl+Shift+P"};
  const MenuAction library{"library", "Library", "CmdOrCtrl+L"};
  const MenuAction reload{"reload", "Reload Deck", "CmdOrCtrl+R"};
  const MenuCheck network{network_id, "Allow Network for This Deck", true, false};
  const MenuAction present{"present", "Present on Other Screen", "Shift+F5"};
  using enum StandardItem;
  const MenuSeparator sep;
  return MenuBar{{
      {"Oxmira",
       {about, keyboard_shortcuts, sep, services, sep, hide, hide_others, show_all, sep, quit}},
      {"File", {open, sep, export_item, export_pdf_item, sep, close_window}},
      {"Edit", {undo, redo, sep, cut, copy, paste, select_all}},
      {"View", {reload, network, sep, full_screen, present}},
      {"Window", {minimize, sep, library}},
  }};
}

std::expected<void, std::string> build_menu(App& app) {
  // When installing fails, network_item stays empty, so sync_network_item sets no mark afterwards.
  if (auto installed = app.shell().install_menu(application_menu()); !installed) return installed;
  app.state().network_item.with([](auto& item) { item = network_id; });
  return {};
}

void handle_menu_event(App& app, const std::string& id) {
  if (id == "open") {
    pick_and_open(app);
  } else if (id == "export") {
    export_html(app);
  } else if (id == "export-pdf") {
    export_pdf(app);
  } else if (id == "library") {
    show_library(app);
  } else if (id == network_id) {
    toggle_network(app);
  } else if (id == "reload") {
    reload_focused_deck(app);
  } else if (id == "present") {
    // Present acts only on a focused deck window; with none focused the item does nothing.
    if (const auto deck = focused_deck(app)) app.shell().present_window(deck->label);
  }
}

}  // namespace oxmira
