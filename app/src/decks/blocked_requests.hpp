#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace oxmira {

// A host as the sandbox reports it: lower-case letters, digits, '-' and '_' in dot-separated
// labels, or a bracketed IPv6 literal. Reports come from the page, so anything else is dropped.
bool is_well_formed_host(std::string_view host);

// What the sandbox blocked during one load of a deck: how many requests, and to which hosts.
class BlockedRequests {
 public:
  // Past this many distinct hosts new ones are only counted as requests.
  static constexpr std::size_t max_hosts = 100;

  // Counts one blocked request to `host`; false, and nothing counted, for a malformed host.
  bool add(std::string_view host);
  void clear() { *this = {}; }

  std::uint64_t requests() const { return requests_; }
  const std::set<std::string, std::less<>>& hosts() const {
    return hosts_;
  }                                                // sorted, de-duplicated
  bool more_hosts() const { return more_hosts_; }  // some hosts went uncounted
  bool empty() const { return requests_ == 0; }

 private:
  std::uint64_t requests_ = 0;
  std::set<std::string, std::less<>> hosts_;
  bool more_hosts_ = false;
};

inline constexpr std::string_view allow_network_button = "Allow Network for This Deck";

// "This deck tried to reach 2 site(s): a.example, b.example"
std::string blocked_bar_text(const BlockedRequests& blocked);

// "blocked 3 request(s) in \"Title\": a.example, b.example"
std::string blocked_log_line(const BlockedRequests& blocked, std::string_view title);

// Paces a line that is written when it first changes and then at most once a second. A deck
// that keeps changing it, or keeps starting new pages, gets ten lines at that pace and then one
// a minute: a page must not be able to fill the user's disk through the log.
class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration interval = std::chrono::seconds(1);
  static constexpr int burst = 10;
  static constexpr Clock::duration refill = std::chrono::minutes(1);

  struct Step {
    bool write = false;                   // write the line now
    std::optional<Clock::duration> wait;  // or call `wait_over` after this long
  };
  // The line changed at `now`. No step at all while a wait is already running.
  Step changed(Clock::time_point now);
  // A wait has ended: true when the line is to be written now.
  bool wait_over(Clock::time_point now);
  // The page goes: true when its unwritten line may still be written now.
  bool last_call(Clock::time_point now);
  // A new page's line; the pace goes on from the pages before.
  void next_page() {
    waiting_ = false;
    unwritten_ = false;
  }
  // True when the line changed since it was last written.
  bool unwritten() const { return unwritten_; }

 private:
  Clock::time_point budget_allows_from() const;  // the next line, by the budget alone
  Clock::time_point allowed_from() const;
  void written(Clock::time_point now);

  std::optional<Clock::time_point> last_written_;
  std::optional<Clock::time_point> budget_;  // when all `burst` lines would be free again
  bool waiting_ = false;
  bool unwritten_ = false;
};

}  // namespace oxmira
