#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace oxmira::gtk {

// Lets a view's page begin only once the deck bodies streaming to it have all reached WebKit, or
// a second has passed. WebKit hands a scheme's body on 8 KiB at a time, and a page that has begun
// takes each piece in as it comes: a big deck then costs nearly twice the work, and shows later,
// than when the page begins with the whole deck in. Only bodies up to 64 MiB are waited for: the
// page process takes the pieces in more slowly than they come, and WebKit keeps those waiting in
// this process, about 70 MiB more at the peak for a 200 MB deck.
class ResponseGate {
 public:
  // Says whether the page may begin (true) or not.
  using Decide = std::function<void(bool begin)>;

  explicit ResponseGate(std::chrono::milliseconds longest_hold = std::chrono::seconds(1),
                        std::uint64_t largest_body = std::uint64_t{64} << 20);
  ResponseGate(const ResponseGate&) = delete;
  ResponseGate& operator=(const ResponseGate&) = delete;
  // A decision still held is "no": the view is going.
  ~ResponseGate();

  // A body of `length` bytes begins streaming to the view. Call the returned function once, when
  // its reader has had the end (or gave up); it does nothing once the gate is gone.
  std::function<void()> body_started(std::uint64_t length);
  // Keeps the page's decision until no body streams to the view, and then says yes on a later
  // turn of the main loop; false when none streams now and the caller decides at once. A newer
  // decision replaces the one held, which is told no.
  bool hold(Decide decide);

 private:
  void body_ended();
  static gboolean release_from_source(gpointer self);
  void release();
  void cancel_sources();

  std::chrono::milliseconds longest_hold_;
  std::uint64_t largest_body_;
  std::shared_ptr<ResponseGate*> self_ = std::make_shared<ResponseGate*>(this);
  int streaming_ = 0;
  Decide held_;
  guint deadline_ = 0;
  guint release_soon_ = 0;
};

}  // namespace oxmira::gtk
