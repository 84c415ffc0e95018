#include "decks/deck_activity.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <utility>

#include "actions/network.hpp"
#include "app.hpp"
#include "decks/deck_file.hpp"
#include "decks/deck_protocol.hpp"
#include "system/log.hpp"
#include "util/catch_all.hpp"
#include "util/file_kind.hpp"

namespace oxmira {

DeckActivity::DeckActivity(std::weak_ptr<App> app, std::string deck_id, std::filesystem::path file,
                           std::string title)
    : app_(std::move(app)),
      id_(std::move(deck_id)),
      label_(deck_label(id_)),
      file_(std::move(file)),
      title_(std::move(title)),
      reload_(regular_file_stamp(file_)) {}

DeckActivity::~DeckActivity() {
  // The window is gone, so a line waiting for its time would be lost: it is written now. Only
  // the user closes a deck window, so no deck can fill the log this way.
  catch_all([&] {
    if (const auto app = app_.lock(); app && log_pacer_.unwritten()) write_log(*app);
  });
}

namespace {

// The file as the server would find it; nothing when it would answer with an empty page, which
// a reload the user did not ask for must not put in place of the slides.
std::optional<FileStamp> servable_stamp(const std::filesystem::path& file) {
  const auto stamp = regular_file_stamp(file);
  if (!stamp || static_cast<std::uint64_t>(stamp->size) > deck_size_limit() ||
      ::access(file.c_str(), R_OK) != 0)
    return std::nullopt;
  return stamp;
}

}  // namespace

void DeckActivity::file_changed() {
  const auto app = app_.lock();
  if (!app) return;
  // The server may be reading the file, or may have read it, as the change comes: it is
  // weighed once the page is there, against the file as it was before the window read it.
  if (!shown_) {
    heard_before_shown_ = true;
    return;
  }
  const auto ticket = reload_.changed();
  app->shell().post_after(LiveReload::quiet, [weak = weak_from_this(), ticket] {
    const auto self = weak.lock();
    if (!self || !self->reload_.settle(ticket, servable_stamp(self->file_))) return;
    if (const auto app = self->app_.lock()) self->reload(*app);
  });
}

void DeckActivity::script_dialog(bool open) {
  if (open) {
    reload_.dialog_opened();
  } else if (reload_.dialog_closed(servable_stamp(file_))) {
    if (const auto app = app_.lock()) reload(*app);
  }
}

void DeckActivity::reload(App& app) {
  const auto current = app.shell().window_url(label_);
  (void)app.shell().reload_window(label_, live_reload_url(id_, current.value_or("")));
  follow_title(app);
}

void DeckActivity::follow_title(App& app) {
  // Read off the main thread, as at open: a deck can be large.
  app.deck_opener().post([weak = weak_from_this(), app = app_, file = file_] {
    auto info = read_deck(file);
    const auto owner = app.lock();
    if (!info || !owner) return;
    owner->shell().post([weak, title = std::move(info->title)] {
      const auto self = weak.lock();
      const auto app = self ? self->app_.lock() : nullptr;
      if (!app || title == self->title_) return;
      self->title_ = title;
      app->shell().set_window_title(self->label_, title);
    });
  });
}

void DeckActivity::page_committed() {
  const auto app = app_.lock();
  shown_ = true;
  if (!app) return;
  // The last count of the page that goes still makes its line.
  if (log_pacer_.last_call(LinePacer::Clock::now())) write_log(*app);
  ++load_;
  blocked_.clear();
  log_pacer_.next_page();
  if (!bar_text_.empty()) app->shell().set_window_bar(label_, std::nullopt);
  bar_text_.clear();
  ended_ = false;
  if (std::exchange(heard_before_shown_, false)) file_changed();
}

void DeckActivity::request_blocked(const std::string& host) {
  const auto app = app_.lock();
  if (!app || ended_ || network_allowed(*app) || !blocked_.add(host)) return;
  if (auto text = blocked_bar_text(blocked_); text != bar_text_) {
    bar_text_ = text;
    app->shell().set_window_bar(label_,
                                WindowBar{std::move(text), std::string(allow_network_button)});
  }
  const auto step = log_pacer_.changed(LinePacer::Clock::now());
  if (step.write) {
    write_log(*app);
  } else if (step.wait) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*step.wait);
    app->shell().post_after(wait, [weak = weak_from_this(), load = load_] {
      const auto self = weak.lock();
      if (!self || self->load_ != load || !self->log_pacer_.wait_over(LinePacer::Clock::now()))
        return;
      if (const auto app = self->app_.lock()) self->write_log(*app);
    });
  }
}

void DeckActivity::bar_button_chosen() {
  const auto app = app_.lock();
  if (!app) return;
  // A fresh start, as Reload Deck gives: the page that was is gone.
  if (ended_) return (void)app->shell().navigate_window(label_, deck_url(id_));
  // Allows, never blocks again: a click that lands after the network opened does nothing.
  if (!network_allowed(*app)) toggle_deck_network(*app, FocusedDeck{id_, label_});
}

void DeckActivity::page_ended(PageEnd why) {
  const auto app = app_.lock();
  if (!app) return;
  ended_ = true;
  // Its presenter windows ran in the same process: they are dead too.
  app->shell().close_presenter_windows(label_);
  const bool memory = why == PageEnd::out_of_memory;
  log_line(*app, fmt::format("page of \"{}\" ended: {}", title_,
                             memory ? "it used too much memory" : "it crashed"));
  bar_text_ = memory ? std::string(deck_out_of_memory_text) : std::string(deck_crashed_text);
  app->shell().set_window_bar(label_, WindowBar{bar_text_, std::string(reload_deck_button)});
}

void DeckActivity::write_log(App& app) {
  log_line(app, blocked_log_line(blocked_, title_));
}

bool DeckActivity::network_allowed(App& app) const {
  return app.state().decks.with([&](auto& decks) {
    const auto it = decks.find(id_);
    return it != decks.end() && it->second.allow_network;
  });
}

}  // namespace oxmira
