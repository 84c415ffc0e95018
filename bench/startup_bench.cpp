// Start-up of the real program against WebKit's MiniBrowser loading the same deck, measured in
// the same run: the time from process start to the deck page's load finished, and the peak
// memory of each program's whole process tree (UI, web, network processes) with the deck open.
// Each run is a fresh process with a private home; rounds alternate the two programs.
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "decks/deck_protocol.hpp"
#include "private_bus.hpp"
#include "startup_bench_deck.hpp"
#include "startup_bench_launch.hpp"

namespace {

using namespace oxmira;
using namespace oxmira::bench;

struct Samples {
  std::vector<double> seconds;
  std::vector<double> mib;
  std::vector<std::string> processes;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string file_url(const std::filesystem::path& path) {
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || std::string_view("/-._~").contains(static_cast<char>(c)))
      url += static_cast<char>(c);
    else
      url += fmt::format("%{:02X}", c);
  }
  return url;
}

// "oxmira, WebKitWebProcess, 4 x bwrap"
std::string names(const std::vector<std::string>& processes) {
  std::map<std::string, int> counts;
  for (const auto& name : processes) ++counts[name];
  std::string text;
  for (const auto& [name, count] : counts)
    text += fmt::format("{}{}{}", text.empty() ? "" : ", ",
                        count > 1 ? fmt::format("{} x ", count) : "", name);
  return text;
}

// Both programs need a display; without one the bench runs itself under Xvfb.
void ensure_display(char** argv) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
  if (std::getenv("OXMIRA_BENCH_UNDER_XVFB")) {
    std::fputs("bench_startup: no display, even under xvfb-run\n", stderr);
    std::exit(1);
  }
  ::setenv("OXMIRA_BENCH_UNDER_XVFB", "1", 1);
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
  for (char** arg = argv; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  std::fputs("bench_startup: no display, running under xvfb-run -a\n", stderr);
  ::execvp("xvfb-run", args.data());
  std::perror("bench_startup: xvfb-run");
  std::exit(1);
}

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "oxmira-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Options {
  int rounds = 0;  // 0: 7 for the small deck, 5 for the large one
  bool cold = false;
  bool verbose = false;
};

int run_bench(const Options& options) {
  const auto [rounds_override, cold, verbose] = options;
  for (const char* needed : {OXMIRA_PROGRAM, MINIBROWSER_PROGRAM, LOAD_PROBE_LIBRARY}) {
    if (::access(needed, R_OK) != 0) {
      std::fprintf(stderr, "bench_startup: %s is missing\n", needed);
      return 1;
    }
  }
  // Processes whose parent ends come to us, so every run's tree can be ended and reaped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  const ScratchFolder scratch;
  auto bus = PrivateBus::start(scratch.path / "bus-home");
  if (!bus) {
    std::fprintf(stderr, "bench_startup: %s\n", bus.error().c_str());
    return 1;
  }
  const LaunchSetup setup{LOAD_PROBE_LIBRARY, (*bus)->address(), scratch.path};

  std::puts("start-up: process start (just before exec) to WEBKIT_LOAD_FINISHED of the deck page");
  std::puts(
      "  in the UI process; both stamps are taken in the process itself from CLOCK_MONOTONIC:");
  std::puts("  no polling, resolution under 1 us.");
  std::puts(cold
                ? "each run: a fresh process with an empty private home (a first launch)."
                : "each run: a fresh process with an empty private home but for its cache folder,\n"
                  "  which each program keeps from its previous run (--cold: empty as well).");
  std::printf(
      "memory: sum of each process's peak resident size (VmHWM) over the whole tree,\n"
      "  %.1f s after the deck loaded. Medians; rounds alternate the programs.\n\n",
      std::chrono::duration<double>(setup.settle).count());
  std::printf("%-7s %6s %10s %14s %7s %11s %15s %7s\n", "deck", "rounds", "Oxmira s",
              "MiniBrowser s", "ratio", "Oxmira MiB", "MiniBrowser MiB", "ratio");
  std::fflush(stdout);

  Samples last_oxmira, last_mini;
  for (const std::size_t mib : {1, 50}) {
    const auto deck = scratch.path / fmt::format("deck-{}mb.html", mib);
    write_startup_deck(deck, mib << 20);
    const Browser oxmira{"Oxmira",
                         {OXMIRA_PROGRAM, deck.string()},
                         std::string(DECK_SCHEME) + ":",
                         cold ? std::filesystem::path() : scratch.path / "oxmira-cache"};
    const Browser mini{"MiniBrowser",
                       {MINIBROWSER_PROGRAM, file_url(deck)},
                       "file:",
                       cold ? std::filesystem::path() : scratch.path / "minibrowser-cache"};
    const int rounds = rounds_override > 0 ? rounds_override : mib >= 50 ? 5 : 7;
    Samples ours, theirs;
    // Round 0 warms the caches and the bus's services; it is not counted.
    for (int round = 0; round <= rounds; ++round) {
      const bool oxmira_first = round % 2 == 0;
      for (const auto* browser :
           oxmira_first ? std::array{&oxmira, &mini} : std::array{&mini, &oxmira}) {
        const auto result = measure_launch(*browser, setup);
        if (!result) {
          std::fprintf(stderr, "bench_startup: %zu MB deck: %s\n", mib, result.error().c_str());
          return 1;
        }
        if (verbose)
          std::fprintf(stderr, "  %zu MB round %d %-11s %7.3f s %8.1f MiB\n", mib, round,
                       browser->name.c_str(), result->seconds, result->peak_mib);
        if (round == 0) continue;
        auto& samples = browser == &oxmira ? ours : theirs;
        samples.seconds.push_back(result->seconds);
        samples.mib.push_back(result->peak_mib);
        samples.processes = result->processes;
      }
    }
    const auto our_s = median(ours.seconds), their_s = median(theirs.seconds);
    const auto our_mib = median(ours.mib), their_mib = median(theirs.mib);
    std::printf("%4zu MB %6d %10.3f %14.3f %6.2fx %11.1f %15.1f %6.2fx\n", mib, rounds, our_s,
                their_s, our_s / their_s, our_mib, their_mib, our_mib / their_mib);
    std::fflush(stdout);
    std::filesystem::remove(deck);
    last_oxmira = std::move(ours);
    last_mini = std::move(theirs);
  }
  std::printf("\nprocess trees: Oxmira: %s\n               MiniBrowser: %s\n",
              names(last_oxmira.processes).c_str(), names(last_mini.processes).c_str());
  std::puts("ratio: Oxmira over MiniBrowser on the same file (start-up target <= 1.2x)");
  return 0;
}

}  // namespace

constexpr const char* usage = R"(usage: bench_startup [--rounds N] [--cold] [--verbose]
  --rounds N  counted rounds per deck (default: 7 for 1 MB, 5 for 50 MB)
  --cold      give every run an empty cache folder too: a first launch
  --verbose   print every run's time and memory on stderr
Without a display it runs itself under xvfb-run.
)";

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--cold") {
      options.cold = true;
    } else if (arg == "--rounds" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      options.rounds = std::atoi(argv[++i]);
    } else if (arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  ensure_display(argv);
  try {
    return run_bench(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_startup: %s\n", error.what());
    return 1;
  }
}
