/*
 * Keeps the count and host names of a deck's blocked network requests, turns them into bar text
 * and a log line, and paces how often a changing line is written. BlockedRequests::add accepts
 * only well-formed hosts, counts each request, and keeps distinct hosts up to max_hosts, after
 * which it only records that there were more. LinePacer combines a minimum interval between writes
 * with a budget that lets burst writes pass at once and then one per refill. changed, wait_over
 * and last_call tell the caller when to write.
 */
#include "decks/blocked_requests.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace oxmira {
namespace {

// The bar names a few hosts, the log line more; both end in an ellipsis when there are more.
constexpr std::size_t bar_hosts = 3;
constexpr std::size_t log_hosts = 20;

// Lower case only: a host with capitals is rejected, not lowered.
bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_ip6_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

std::string host_list(const BlockedRequests& blocked, std::size_t shown) {
  std::string list;
  std::size_t listed = 0;
  for (const auto& host : blocked.hosts()) {
    if (listed == shown) break;
    list += (listed++ ? ", " : "") + host;
  }
  // Five hosts with three shown give "a, b, c, …"; the ellipsis also appears when hosts were
  // dropped at the max_hosts limit.
  if (blocked.hosts().size() > shown || blocked.more_hosts()) list += ", \u2026";
  return list;
}

}  // namespace

bool is_well_formed_host(std::string_view host) {
  // A bracketed IPv6 literal needs at most 45 characters inside, at least one colon, and only hex
  // digits, colons and dots.
  if (host.size() >= 4 && host.front() == '[' && host.back() == ']') {
    const auto inner = host.substr(1, host.size() - 2);
    return inner.size() <= 45 && inner.find(':') != std::string_view::npos &&
           std::ranges::all_of(inner, is_ip6_char);
  }
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      // An empty label here comes from a leading dot or from two dots in a row.
      if (label == 0) return false;
      label = 0;
    } else if (!is_label_char(c) || ++label > 63) {
      return false;
    }
  }
  // A trailing dot leaves label at 0, so "example.com." is rejected.
  return label > 0;
}

bool BlockedRequests::add(std::string_view host) {
  if (!is_well_formed_host(host)) return false;
  ++requests_;
  // Every well-formed request is counted, repeats included. Once the set is full, only a host it
  // lacks sets more_hosts_.
  if (hosts_.size() < max_hosts)
    hosts_.emplace(host);
  else if (!hosts_.contains(host))
    more_hosts_ = true;
  return true;
}

std::string blocked_bar_text(const BlockedRequests& blocked) {
  const auto sites = blocked.hosts().size();
  return fmt::format("This deck tried to reach {}{} site(s): {}", sites,
                     blocked.more_hosts() ? "+" : "", host_list(blocked, bar_hosts));
}

std::string blocked_log_line(const BlockedRequests& blocked, std::string_view title) {
  return fmt::format("blocked {} request(s) in \"{}\": {}", blocked.requests(), title,
                     host_list(blocked, log_hosts));
}

LinePacer::Clock::time_point LinePacer::budget_allows_from() const {
  // With burst 3 and refill 10 s, three writes at once push budget_ 30 s ahead, and a fourth is
  // allowed only 10 s later. Before any write, nothing is held back.
  return budget_ ? *budget_ - (burst - 1) * refill : Clock::time_point::min();
}

LinePacer::Clock::time_point LinePacer::allowed_from() const {
  const auto from = budget_allows_from();
  return last_written_ ? std::max(from, *last_written_ + interval) : from;
}

void LinePacer::written(Clock::time_point now) {
  last_written_ = now;
  unwritten_ = false;
  // A budget that has fallen behind restarts from now, so idle time never saves up more than burst
  // writes.
  budget_ = std::max(budget_.value_or(now), now) + refill;
}

LinePacer::Step LinePacer::changed(Clock::time_point now) {
  unwritten_ = true;
  // While a wait is pending, changes only mark the line unwritten; the single write when the wait
  // ends covers them all.
  if (waiting_) return {};
  if (const auto from = allowed_from(); now < from) {
    waiting_ = true;
    return {.write = false, .wait = from - now};
  }
  written(now);
  return {.write = true, .wait = std::nullopt};
}

bool LinePacer::wait_over(Clock::time_point now) {
  waiting_ = false;
  if (!unwritten_) return false;
  written(now);
  return true;
}

bool LinePacer::last_call(Clock::time_point now) {
  // Not held to the second: the page's count would be lost, not delayed.
  if (!unwritten_ || now < budget_allows_from()) return false;
  written(now);
  return true;
}

}  // namespace oxmira
