#include "platform/gtk/response_gate.hpp"

#include <utility>

namespace oxmira::gtk {

// A body that has not reached WebKit by the deadline (a slow disk, a huge deck) goes on into a
// page that has begun.
ResponseGate::ResponseGate(std::chrono::milliseconds longest_hold, std::uint64_t largest_body)
    : longest_hold_(longest_hold), largest_body_(largest_body) {}

ResponseGate::~ResponseGate() {
  cancel_sources();
  if (const auto decide = std::exchange(held_, nullptr)) decide(false);
}

std::function<void()> ResponseGate::body_started(std::uint64_t length) {
  if (length > largest_body_) return [] {};
  ++streaming_;
  return [weak = std::weak_ptr<ResponseGate*>(self_)] {
    if (const auto self = weak.lock()) (*self)->body_ended();
  };
}

bool ResponseGate::hold(Decide decide) {
  if (streaming_ == 0) return false;
  cancel_sources();
  if (const auto older = std::exchange(held_, std::move(decide))) older(false);
  deadline_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(longest_hold_.count()),
                                 release_from_source, this, nullptr);
  return true;
}

void ResponseGate::body_ended() {
  if (streaming_ > 0) --streaming_;
  if (streaming_ > 0 || !held_ || release_soon_ != 0) return;
  // On a later turn: WebKit tells the page that the body is complete right after its reader had
  // the end, and the page should know that before it begins.
  release_soon_ = g_idle_add_full(G_PRIORITY_DEFAULT, release_from_source, this, nullptr);
}

// Removing the source that runs, with the other one, is allowed.
gboolean ResponseGate::release_from_source(gpointer self) {
  static_cast<ResponseGate*>(self)->release();
  return G_SOURCE_REMOVE;
}

void ResponseGate::release() {
  cancel_sources();
  if (const auto decide = std::exchange(held_, nullptr)) decide(true);
}

void ResponseGate::cancel_sources() {
  if (deadline_ != 0) g_source_remove(std::exchange(deadline_, 0));
  if (release_soon_ != 0) g_source_remove(std::exchange(release_soon_, 0));
}

}  // namespace oxmira::gtk
