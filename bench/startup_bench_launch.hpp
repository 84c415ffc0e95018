#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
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
};

struct LaunchSetup {
  std::filesystem::path probe;             // the load probe library, preloaded into the browser
  std::string bus_address;                 // the bench's private session bus
  std::filesystem::path scratch;           // where each run gets its private home
  std::chrono::milliseconds settle{1500};  // how long the deck stays open after it loaded
};

struct LaunchResult {
  double seconds = 0;   // from process start to the deck page's load finished
  double peak_mib = 0;  // sum of the peak resident sizes of the process tree's members
  std::vector<std::string> processes;  // the tree's members, by program name
};

// Starts the browser as a fresh process with a private, empty home, waits for its deck page, keeps
// the deck open for `settle`, then ends the whole process tree.
std::expected<LaunchResult, std::string> measure_launch(const Browser& browser,
                                                        const LaunchSetup& setup);

}  // namespace oxmira::bench
