/*
 * Connects the shell's event callbacks to the program's actions. AppEvents holds the App and the
 * launch arguments. on_setup installs the menu, starts registration on its own thread and parks
 * the argument paths in the state's pending list. on_ready later takes those paths and opens them,
 * or shows the library when there are none. Later events open files that are passed or dropped,
 * keep the network mark on the focused deck, forget the decks whose windows close, and forward
 * menu, scheme and command events.
 */
#include "app_events.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "actions/menu.hpp"
#include "actions/network.hpp"
#include "app.hpp"
#include "decks/deck_info.hpp"
#include "decks/deck_protocol.hpp"
#include "decks/open_deck.hpp"
#include "library/commands.hpp"
#include "library/library_window.hpp"
#include "system/command_line.hpp"
#include "system/log.hpp"
#include "system/registration.hpp"
#include "util/catch_all.hpp"
#include "util/url.hpp"

namespace oxmira {
namespace {

// Threads the program cannot do without: failing to start one is fatal.
template <typename F>
void start_detached(F&& task) {
  try {
    // Creating the thread throws std::system_error when it fails, and the program then aborts
    // instead of running without it.
    std::thread([task = std::forward<F>(task)]() mutable { catch_all(task); }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::abort();
  }
}

}  // namespace

std::vector<std::filesystem::path> deck_paths_from_args(const std::vector<std::string>& args,
                                                        const std::filesystem::path& cwd) {
  std::vector<std::filesystem::path> paths;
  for (const auto& arg : args) {
    // Arguments that argument_problem objects to are skipped without a report.
    if (argument_problem(arg, cwd)) continue;
    const std::filesystem::path given(arg);
    // With an empty cwd, relative paths stay as given and resolve against this process's own
    // working directory; on_setup relies on that.
    paths.push_back(given.is_absolute() || cwd.empty() ? given : cwd / given);
  }
  return paths;
}

AppEvents::AppEvents(std::shared_ptr<App> app, std::vector<std::string> args)
    : app_(std::move(app)), args_(std::move(args)) {}

std::expected<void, std::string> AppEvents::on_setup() {
  if (const auto problem = app_->shell().web_sandbox_problem())
    log_line(*app_, fmt::format("web sandbox is off: {}", *problem));
  if (auto menu = build_menu(*app_); !menu) return menu;
  start_detached([app = app_] { register_with_launch_services(*app); });
  const auto paths = deck_paths_from_args(args_, {});
  // The paths are parked here and opened only when on_ready takes them from pending.
  app_->state().pending.with(
      [&](auto& pending) { pending.insert(pending.end(), paths.begin(), paths.end()); });
  return {};
}

void AppEvents::on_ready() {
  catch_all([&] {
    log_line(*app_, "event: ready");
    app_->state().ready.store(true);
    auto parked =
        app_->state().pending.with([](auto& pending) { return std::exchange(pending, {}); });
    // Started with nothing to open: the library at once, no wait.
    if (parked.empty()) {
      show_library(*app_);
      return;
    }
    for (auto& path : parked) open_deck(*app_, std::move(path));
    // A deck that fails to open still ends with the library. The check waits for the requests
    // before it too, however long a big deck takes to read.
    start_detached([app = app_, running = app_->shell().keep_running()] {
      // keep_running is carried through all three hops, so the program stays alive until the check
      // has run.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      // Posting to deck_opener queues the check behind the open requests already waiting there;
      // the shell's post then runs the window check.
      app->deck_opener().post([app, running] {
        app->shell().post([app, running] {
          // Any window whose label carries a deck id means a deck opened, and the library stays
          // hidden.
          for (const auto& label : app->shell().window_labels())
            if (deck_id_of_label(label)) return;
          show_library(*app);
        });
      });
    });
  });
}

void AppEvents::on_open_documents(const std::vector<std::string>& uris) {
  catch_all([&] {
    log_line(*app_, fmt::format("event: opened {} url(s)", uris.size()));
    for (const auto& uri : uris)
      if (auto path = file_url_to_path(uri)) open_deck(*app_, std::move(*path));
  });
}

void AppEvents::on_reopen(bool has_visible_windows) {
  catch_all([&] {
    if (!has_visible_windows) show_library(*app_);
  });
}

void AppEvents::on_second_instance(const std::vector<std::string>& args,
                                   const std::filesystem::path& cwd) {
  catch_all([&] {
    // The second launch's first argument is taken as its program name and dropped.
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    // Relative paths belong to the second launch's own working directory.
    auto paths = deck_paths_from_args(rest, cwd);
    // A second launch with no usable deck paths brings the library forward.
    if (paths.empty()) show_library(*app_);
    for (auto& path : paths) open_deck(*app_, std::move(path));
  });
}

void AppEvents::on_window_event(const std::string& label, const WindowEvent& event) {
  catch_all([&] {
    // Dropped files are opened whichever window they land on, deck window or not.
    if (const auto* dropped = std::get_if<window_event::FilesDropped>(&event)) {
      for (const auto& path : dropped->paths) open_deck(*app_, path);
      return;
    }
    const auto id = deck_id_of_label(label);
    if (!id) return;
    if (std::holds_alternative<window_event::FocusGained>(event)) {
      apply_focus_rule(*app_, *id);
    } else if (std::holds_alternative<window_event::Destroyed>(event)) {
      // The permission is read and the entry erased under one lock; an unknown id counts as
      // blocked and erases nothing.
      const bool allowed = app_->state().decks.with([&](auto& decks) {
        const auto it = decks.find(*id);
        const bool network = it != decks.end() && it->second.allow_network;
        if (it != decks.end()) decks.erase(it);
        return network;
      });
      // The network ends with the deck's window; presenter windows of an allowed deck would
      // keep it open with what they hold. Those of a blocked deck stay, as they have nothing.
      if (allowed) app_->shell().close_presenter_windows(label);
    }
  });
}

void AppEvents::on_menu(const std::string& id) {
  catch_all([&] { handle_menu_event(*app_, id); });
}

void AppEvents::on_deck_request(const std::string& uri, const std::string& from_window,
                                SchemeResponder respond) {
  catch_all([&] { handle_deck_request(*app_, uri, from_window, std::move(respond)); });
}

CommandReply AppEvents::on_command(const std::string& label, const std::string& name,
                                   const nlohmann::json& args) {
  try {
    // Exceptions become an error reply carrying their message instead of leaving the handler.
    return dispatch_command(*app_, label, name, args);
  } catch (const std::exception& error) {
    return std::unexpected(error.what());
  }
}

}  // namespace oxmira
