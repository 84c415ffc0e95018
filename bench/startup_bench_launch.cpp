#include "startup_bench_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "private_environment.hpp"
#include "process_tree.hpp"
#include "spawn_process.hpp"
#include "util/unique_fd.hpp"

namespace oxmira::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto load_timeout = std::chrono::seconds(120);

// The next line the probe (or the child, before exec) wrote; empty at end of file or timeout.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::string next(Clock::time_point deadline) {
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        auto line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd waiting{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[512];
      const auto got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

long long number_after(const std::string& line, std::string_view word) {
  return std::stoll(line.substr(word.size() + 1));
}

// Every process seen in the tree, with the highest peak seen for it; ended when it goes.
class WatchedTree {
 public:
  explicit WatchedTree(pid_t root) : root_(root) {}
  WatchedTree(const WatchedTree&) = delete;
  WatchedTree& operator=(const WatchedTree&) = delete;
  ~WatchedTree() {
    sample();
    std::vector<ProcessSample> all;
    for (const auto& [key, process] : seen_) all.push_back(process);
    end_processes(all, std::chrono::seconds(5));
  }

  // False when the root process is gone.
  bool sample() {
    const auto now = sample_process_tree(root_);
    for (const auto& process : now) {
      auto& kept = seen_[{process.pid, process.start_time}];
      const auto peak = std::max(kept.peak_kib, process.peak_kib);
      kept = process;
      kept.peak_kib = peak;
    }
    return !now.empty();
  }

  double peak_mib() const {
    long kib = 0;
    for (const auto& [key, process] : seen_) kib += process.peak_kib;
    return static_cast<double>(kib) / 1024.0;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& [key, process] : seen_) names.push_back(process.name);
    return names;
  }

 private:
  pid_t root_;
  std::map<std::pair<pid_t, unsigned long long>, ProcessSample> seen_;
};

}  // namespace

std::expected<LaunchResult, std::string> measure_launch(const Browser& browser,
                                                        const LaunchSetup& setup) {
  std::string pattern = (setup.scratch / "run-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected("cannot create a private home");
  const std::filesystem::path home = pattern;
  struct RemoveHome {
    std::filesystem::path path;
    ~RemoveHome() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_home{home};

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("pipe2 failed");
  const UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  const auto output = home / "output.log";
  std::map<std::string, std::string> extra{{"DBUS_SESSION_BUS_ADDRESS", setup.bus_address},
                                           {"LD_PRELOAD", setup.probe.string()},
                                           {"LOAD_PROBE_FD", std::to_string(write_end.get())},
                                           {"LOAD_PROBE_PREFIX", browser.page_prefix}};
  if (!browser.cache_home.empty()) {
    std::filesystem::create_directories(browser.cache_home);
    extra["XDG_CACHE_HOME"] = browser.cache_home.string();
  }
  const auto pid = spawn_process(
      {browser.argv, private_environment(home, extra), write_end.get(), output, true});
  if (!pid) return std::unexpected(pid.error());
  write_end.reset();
  WatchedTree tree(*pid);
  const auto failure = [&](const std::string& what) {
    return std::unexpected(fmt::format("{}: {}\n{}", browser.name, what, tail_of(output)));
  };

  LineReader reader(read_end.get());
  const auto deadline = Clock::now() + load_timeout;
  const auto start = reader.next(deadline);
  if (!start.starts_with("start ")) return failure("did not start");
  const auto loaded = reader.next(deadline);
  if (loaded.starts_with("failed ")) return failure("the deck page failed to load: " + loaded);
  if (!loaded.starts_with("loaded "))
    return failure(Clock::now() >= deadline ? "the deck page did not load in time"
                                            : "exited before the deck page loaded");

  LaunchResult result;
  result.seconds =
      static_cast<double>(number_after(loaded, "loaded") - number_after(start, "start")) / 1e9;
  tree.sample();
  std::this_thread::sleep_for(setup.settle);
  if (!tree.sample()) return failure("exited while the deck was open");
  result.peak_mib = tree.peak_mib();
  result.processes = tree.names();
  return result;
}

}  // namespace oxmira::bench
