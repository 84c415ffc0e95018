#include "decks/open_deck.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "app.hpp"
#include "decks/deck_file.hpp"
#include "decks/deck_info.hpp"
#include "decks/deck_window.hpp"
#include "library/recents.hpp"
#include "system/log.hpp"
#include "system/platform_words.hpp"
#include "util/clock.hpp"
#include "util/utf8.hpp"

namespace oxmira {
namespace {

// Parks the path while the application is not ready. Testing `ready` under the pending lock
// makes the test and the append one step against the drain, so nothing is left behind.
bool park_unless_ready(App& app, const std::filesystem::path& path) {
  auto& state = app.state();
  return state.pending.with([&](auto& pending) {
    if (state.ready.load()) return false;
    pending.push_back(path);
    return true;
  });
}

// Brings forward the window of a deck that is already open; false when there is none.
bool raise_open_window(App& app, const std::filesystem::path& canonical) {
  const auto id = app.state().decks.with([&](auto& decks) -> std::optional<std::string> {
    for (const auto& [id, deck] : decks)
      if (deck.path == canonical) return id;
    return std::nullopt;
  });
  if (!id) return false;
  const auto label = deck_label(*id);
  if (!app.shell().window_exists(label)) return false;
  (void)app.shell().unminimize_window(label);
  (void)app.shell().focus_window(label);
  return true;
}

// Everything after the request is logged and found ready, on the opener's worker.
void open_deck_now(App& app, const std::filesystem::path& path) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(path, error);
  if (error) {
    error_dialog(app, fmt::format("Could not open {}: {}", display_path(path), error.message()));
    return;
  }
  if (!has_deck_extension(canonical)) {
    error_dialog(app,
                 fmt::format(fmt::runtime(platform_words().not_a_deck), display_path(canonical)));
    return;
  }
  if (raise_open_window(app, canonical)) return;

  auto info = read_deck(canonical);
  if (!info) {
    error_dialog(app, fmt::format("Could not read {}: {}", display_path(canonical), info.error()));
    return;
  }

  const auto id = make_deck_id(app);
  app.state().decks.with([&](auto& decks) { decks[id] = OpenDeck{canonical, false, info->title}; });

  if (auto window = try_open_deck(app, id, *info); !window) {
    error_dialog(app,
                 fmt::format("Could not open a window for {}: {}", info->title, window.error()));
    return;
  }
  record_open(app, canonical, *info);
  app.shell().note_recent_document(canonical);
}

}  // namespace

std::string make_deck_id(App& app) {
  const auto counter = app.state().next_id.fetch_add(1) + 1;
  return fmt::format("d{:x}{:x}", counter, subsec_nanos(std::chrono::system_clock::now()));
}

void open_deck(App& app, std::filesystem::path path) {
  log_line(app,
           fmt::format("open request ready={} {}", app.state().ready.load(), display_path(path)));
  if (park_unless_ready(app, path)) return;
  // Reading a big deck takes a while: never on the caller's (often the main) thread. One worker
  // keeps the requests' order, so decks get their ids and windows in the order asked for.
  // Until its window or its message is there, the request keeps the program running: the user
  // may close the last window meanwhile, or the start's own hold may end first.
  app.deck_opener().post([app = app.handle(), path = std::move(path),
                          running = app.shell().keep_running()] { open_deck_now(*app, path); });
}

}  // namespace oxmira
