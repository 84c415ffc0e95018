#pragma once

#include <sys/types.h>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace oxmira::bench {

struct Browser {
  std::string name;
  std::vector<std::string> argv;  // the program's path, then its arguments (the deck)
  std::string page_prefix;        // how the deck page's URI starts
  // XDG_CACHE_HOME, kept from run to run as on a real machine (GStreamer's plugin registry and
  // Mesa's shader cache cost a first launch more than a second); empty: a fresh one each run.
  std::filesystem::path cache_home;
  std::map<std::string, std::string> environment;  // set for this browser alone
};

struct LaunchSetup {
  std::filesystem::path probe;             // the load probe library, preloaded into the browser
  std::string bus_address;                 // the bench's private session bus
  std::filesystem::path scratch;           // where each run gets its private home
  std::chrono::milliseconds settle{1500};  // how long the deck stays open after it loaded
};

struct LaunchResult {
  double seconds = 0;       // from process start to the deck page's load finished
  double tree_pss_mib = 0;  // the whole process tree's proportional memory, at its highest
  double ui_peak_mib = 0;   // the UI process's peak resident size (VmHWM)
  std::vector<std::string> processes;  // the tree's members, by program name
};

// One window added to a running program: how long until its page loaded, and the UI process's
// proportional memory `settle` after that.
struct AddedWindow {
  double seconds = 0;
  double ui_pss_mib = 0;
};

// Starts the browser as in measure_launch, then adds `count` windows one at a time (the result's
// first entry is the program with its first page alone): `add` is
// called with the window's number (1 for the first added) and the running program's process id
// and the environment it runs in, and must make the program open one more page.
using AddWindow = std::function<std::expected<void, std::string>(
    int number, pid_t program, const std::map<std::string, std::string>&)>;
std::expected<std::vector<AddedWindow>, std::string> measure_added_windows(const Browser& browser,
                                                                           const LaunchSetup& setup,
                                                                           int count,
                                                                           const AddWindow& add);

// The UI process's peak while the browser reloads its deck page: the peak is started afresh once
// the first load has settled, then `reload` is asked to make the browser reload (with the
// browser's process id), and the peak is read `settle` after the reload finished.
struct Reload {
  double seconds = 0;        // from the request to the reload finished
  double ui_peak_mib = 0;    // VmHWM of the UI process over the reload alone
  double ui_before_mib = 0;  // its resident size when the reload was asked for
};
std::expected<Reload, std::string> measure_reload(
    const Browser& browser, const LaunchSetup& setup,
    const std::function<std::expected<void, std::string>(pid_t program)>& reload);

// Starts the browser as a fresh process with a private, empty home, waits for its deck page, keeps
// the deck open for `settle`, then ends the whole process tree.
std::expected<LaunchResult, std::string> measure_launch(const Browser& browser,
                                                        const LaunchSetup& setup);

}  // namespace oxmira::bench
