/*
 * Starts a browser with a load probe preloaded and measures how long its deck page takes to load,
 * reload or open in added windows, and how much memory its process tree uses. Session makes a
 * private home, hands the child the write end of a pipe through LOAD_PROBE_FD, and reads the
 * probe's lines through LineReader: first "start <ns>", then "loaded", "reloaded" or "failed"
 * lines. WatchedTree samples the tree's memory and ends every process it saw when destroyed. Each
 * measure function holds one Session, so returning from it, on success or failure, ends the
 * browser and removes its home.
 */
#include "startup_bench_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "private_environment.hpp"
#include "process_tree.hpp"
#include "spawn_process.hpp"
#include "util/unique_fd.hpp"

namespace oxmira::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Each wait for the start line or for a load gets this long, counted from when that wait begins.
constexpr auto load_timeout = std::chrono::seconds(120);

// The next line the probe (or the child, before exec) wrote; empty at end of file or timeout.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Buffered complete lines come out first; otherwise it polls for what is left of the deadline
  // and appends up to 512 bytes per read, so one line may take several reads and one read may
  // bring several lines.
  std::string next(Clock::time_point deadline) {
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        auto line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      // Truncated to whole milliseconds: less than 1 ms left counts as none, so poll is never
      // called with a zero or negative timeout.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd waiting{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[512];
      const auto got = ::read(fd_, buffer, sizeof buffer);
      // Zero means every write end of the pipe is closed; a negative value is a read error.
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

// Skips the word and its one space: "start 123" with "start" gives 123; std::stoll throws on text
// that is not a number.
long long number_after(const std::string& line, std::string_view word) {
  return std::stoll(line.substr(word.size() + 1));
}

// Every process seen in the tree, with the highest peak seen for it; ended when it goes.
class WatchedTree {
 public:
  explicit WatchedTree(pid_t root) : root_(root) {}
  WatchedTree(const WatchedTree&) = delete;
  WatchedTree& operator=(const WatchedTree&) = delete;
  // A last sample catches processes started since the previous one, then every process ever seen
  // goes to end_processes with a 5-second limit.
  ~WatchedTree() {
    sample();
    std::vector<ProcessSample> all;
    for (const auto& [key, process] : seen_) all.push_back(process);
    end_processes(all, std::chrono::seconds(5));
  }

  // False when the root process is gone.
  bool sample() {
    const auto now = sample_process_tree(root_);
    long pss = 0;
    for (const auto& process : now) {
      // Keyed by start time as well, so a reused process id counts as a new process.
      auto& kept = seen_[{process.pid, process.start_time}];
      // The entry takes the newest sample but keeps the highest peak across all samples.
      const auto peak = std::max(kept.peak_kib, process.peak_kib);
      kept = process;
      kept.peak_kib = peak;
      pss += process.pss_kib;
      if (process.pid == root_) {
        ui_peak_kib_ = std::max(ui_peak_kib_, process.peak_kib);
        ui_pss_kib_ = process.pss_kib;
      }
    }
    // The tree's total keeps its highest sum over samples, while ui_pss_kib_ holds only the latest
    // value.
    tree_pss_kib_ = std::max(tree_pss_kib_, pss);
    return !now.empty();
  }

  double tree_pss_mib() const { return static_cast<double>(tree_pss_kib_) / 1024.0; }
  double ui_peak_mib() const { return static_cast<double>(ui_peak_kib_) / 1024.0; }
  double ui_pss_mib() const { return static_cast<double>(ui_pss_kib_) / 1024.0; }

  // One name per process ever seen, in key order, so a program with several processes appears
  // several times.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& [key, process] : seen_) names.push_back(process.name);
    return names;
  }

 private:
  pid_t root_;
  std::map<std::pair<pid_t, unsigned long long>, ProcessSample> seen_;
  long tree_pss_kib_ = 0, ui_peak_kib_ = 0, ui_pss_kib_ = 0;
};

// A browser started with a private home and watched: its probe's reports and its process tree.
class Session {
 public:
  static std::expected<std::unique_ptr<Session>, std::string> start(const Browser& browser,
                                                                    const LaunchSetup& setup) {
    // Plain new, since the constructor is private and start() is the only way in; a Session whose
    // spawn fails is destroyed here, removing any home it made.
    auto session = std::unique_ptr<Session>(new Session(browser, setup));
    if (auto started = session->spawn(); !started) return std::unexpected(started.error());
    return session;
  }
  // The tree goes first, ending the browser, before its home is removed.
  ~Session() {
    tree_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // The next first load of a page (`word` "loaded") or the next reload ("reloaded"), in
  // CLOCK_MONOTONIC nanoseconds.
  std::expected<long long, std::string> next_load(std::string_view word = "loaded") {
    const auto deadline = Clock::now() + load_timeout;
    std::string line;
    // One deadline covers the whole wait; while a first load is awaited, reload lines are skipped,
    // and any other line ends the loop.
    do {
      line = reader_->next(deadline);
    } while (word == "loaded" && line.starts_with("reloaded "));
    if (line.starts_with("failed ")) return failure("the page failed to load: " + line);
    // An empty or unexpected line fails; the clock decides whether it is reported as a timeout or
    // an exit.
    if (!line.starts_with(std::string(word) + " "))
      return failure(Clock::now() >= deadline ? "the page did not load in time"
                                              : "exited before the page loaded");
    return number_after(line, word);
  }
  long long started_ns() const { return started_ns_; }
  WatchedTree& tree() { return *tree_; }
  pid_t pid() const { return pid_; }
  const std::map<std::string, std::string>& environment() const { return environment_; }
  std::unexpected<std::string> failure(const std::string& what) const {
    return std::unexpected(fmt::format("{}: {}\n{}", browser_.name, what, tail_of(output_)));
  }

 private:
  Session(const Browser& browser, const LaunchSetup& setup) : browser_(browser), setup_(setup) {}

  std::expected<void, std::string> spawn() {
    std::string pattern = (setup_.scratch / "run-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::unexpected("cannot create a private home");
    home_ = pattern;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("pipe2 failed");
    read_end_.reset(fds[0]);
    UniqueFd write_end(fds[1]);
    output_ = home_ / "output.log";
    auto extra = browser_.environment;
    // The bench's own bus overrides any DBUS_SESSION_BUS_ADDRESS in the browser's environment.
    extra["DBUS_SESSION_BUS_ADDRESS"] = setup_.bus_address;
    if (!browser_.cache_home.empty()) {
      std::filesystem::create_directories(browser_.cache_home);
      extra["XDG_CACHE_HOME"] = browser_.cache_home.string();
    }
    // environment_ is kept without the probe variables; it is what add() callbacks receive.
    environment_ = private_environment(home_, extra);
    auto probed = environment_;
    probed["LD_PRELOAD"] = setup_.probe.string();
    probed["LOAD_PROBE_FD"] = std::to_string(write_end.get());
    probed["LOAD_PROBE_PREFIX"] = browser_.page_prefix;
    const auto pid = spawn_process({browser_.argv, probed, write_end.get(), output_, true});
    if (!pid) return std::unexpected(pid.error());
    pid_ = *pid;
    // The parent drops its copy of the write end so that the reader sees end of file once the
    // browser's side is closed; otherwise a browser that died would only show as a timeout.
    write_end.reset();
    tree_ = std::make_unique<WatchedTree>(*pid);
    reader_ = std::make_unique<LineReader>(read_end_.get());
    // The probe's first line must be "start <ns>"; anything else, or nothing within the timeout,
    // fails the start.
    const auto start = reader_->next(Clock::now() + load_timeout);
    if (!start.starts_with("start ")) return failure("did not start");
    started_ns_ = number_after(start, "start");
    return {};
  }

  Browser browser_;
  LaunchSetup setup_;
  std::filesystem::path home_, output_;
  UniqueFd read_end_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<WatchedTree> tree_;
  std::unique_ptr<LineReader> reader_;
  pid_t pid_ = 0;
  long long started_ns_ = 0;
};

// steady_clock's count, which the measurements below subtract from the probe's CLOCK_MONOTONIC
// stamps.
long long monotonic_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::expected<LaunchResult, std::string> measure_launch(const Browser& browser,
                                                        const LaunchSetup& setup) {
  auto session = Session::start(browser, setup);
  if (!session) return std::unexpected(session.error());
  const auto loaded = (*session)->next_load();
  if (!loaded) return std::unexpected(loaded.error());
  LaunchResult result;
  // Both stamps are in nanoseconds: started at 1000000000 and loaded at 3500000000 gives 2.5
  // seconds.
  result.seconds = static_cast<double>(*loaded - (*session)->started_ns()) / 1e9;
  auto& tree = (*session)->tree();
  tree.sample();
  std::this_thread::sleep_for(setup.settle);
  // The first sample catches the tree right at load; this second one, after settle, must still
  // find it.
  if (!tree.sample()) return (*session)->failure("exited while the page was open");
  result.tree_pss_mib = tree.tree_pss_mib();
  result.ui_peak_mib = tree.ui_peak_mib();
  result.processes = tree.names();
  return result;
}

std::expected<Reload, std::string> measure_reload(
    const Browser& browser, const LaunchSetup& setup,
    const std::function<std::expected<void, std::string>(pid_t program)>& reload) {
  auto session = Session::start(browser, setup);
  if (!session) return std::unexpected(session.error());
  if (const auto first = (*session)->next_load(); !first) return std::unexpected(first.error());
  std::this_thread::sleep_for(setup.settle);
  const pid_t program = (*session)->pid();
  // The peak is reset after the first load settled so that it covers the reload alone; read right
  // after the reset, it gives the resident size before.
  if (!reset_peak(program)) return (*session)->failure("cannot start its peak afresh");
  Reload result;
  result.ui_before_mib = static_cast<double>(peak_kib(program)) / 1024.0;
  // Stamped before the callback, so the reload time includes how long the request itself took.
  const auto asked = monotonic_now_ns();
  if (auto done = reload(program); !done) return (*session)->failure(done.error());
  const auto reloaded = (*session)->next_load("reloaded");
  if (!reloaded) return std::unexpected(reloaded.error());
  std::this_thread::sleep_for(setup.settle);
  result.seconds = static_cast<double>(*reloaded - asked) / 1e9;
  result.ui_peak_mib = static_cast<double>(peak_kib(program)) / 1024.0;
  if (result.ui_peak_mib <= 0) return (*session)->failure("exited after the reload");
  return result;
}

std::expected<std::vector<AddedWindow>, std::string> measure_added_windows(const Browser& browser,
                                                                           const LaunchSetup& setup,
                                                                           int count,
                                                                           const AddWindow& add) {
  auto session = Session::start(browser, setup);
  if (!session) return std::unexpected(session.error());
  if (const auto first = (*session)->next_load(); !first) return std::unexpected(first.error());
  std::this_thread::sleep_for(setup.settle);
  if (!(*session)->tree().sample()) return (*session)->failure("exited");
  // Window 0: the program with its first page, the baseline of the growth.
  std::vector<AddedWindow> added{{0, (*session)->tree().ui_pss_mib()}};
  for (int number = 1; number <= count; ++number) {
    const auto asked = monotonic_now_ns();
    if (auto done = add(number, (*session)->pid(), (*session)->environment()); !done)
      return (*session)->failure(done.error());
    const auto loaded = (*session)->next_load();
    if (!loaded) return std::unexpected(loaded.error());
    std::this_thread::sleep_for(setup.settle);
    if (!(*session)->tree().sample()) return (*session)->failure("exited");
    added.push_back({static_cast<double>(*loaded - asked) / 1e9, (*session)->tree().ui_pss_mib()});
  }
  return added;
}

}  // namespace oxmira::bench
