// Start-up of the real program against WebKit's MiniBrowser loading the same deck, measured in
// the same run: the time from process start to the deck page's load finished, and the peak
// memory of each program's whole process tree (UI, web, network processes) with the deck open.
// Each run is a fresh process with a private home; rounds alternate the two programs.
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "decks/deck_protocol.hpp"
#include "platform/gtk/renderer_choice.hpp"
#include "private_bus.hpp"
#include "spawn_process.hpp"
#include "startup_bench_deck.hpp"
#include "startup_bench_launch.hpp"

namespace {

using namespace oxmira;
using namespace oxmira::bench;

// Sorts a copy. An odd count gives the middle value and an even count the mean of the two middle
// ones, e.g. {1,2,3,4} gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each round's ratio of two programs run in the same round: a slow spell of a shared
// machine moves it less than it moves the two medians. Median and the middle half of the rounds.
std::string per_round_ratio(const std::vector<double>& program, const std::vector<double>& anchor) {
  std::vector<double> ratios;
  // Pairs values by index, so entry i of both vectors must come from the same round; the shorter
  // vector sets the count.
  for (std::size_t i = 0; i < program.size() && i < anchor.size(); ++i)
    ratios.push_back(program[i] / anchor[i]);
  if (ratios.empty()) return "no rounds";
  std::sort(ratios.begin(), ratios.end());
  const auto at = [&](double share) {
    // Picks by nearest rank in the sorted ratios: with 7 ratios, share 0.25 picks index 0.25 × 6 +
    // 0.5 = 2 and share 0.75 picks index 5.
    return ratios[static_cast<std::size_t>(share * static_cast<double>(ratios.size() - 1) + 0.5)];
  };
  return fmt::format("{:.2f}x, middle half {:.2f}x-{:.2f}x", median(ratios), at(0.25), at(0.75));
}

std::string file_url(const std::filesystem::path& path) {
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    // Letters, digits and /-._~ pass unchanged. Every other byte, including each byte of a
    // multibyte character, becomes %XX, e.g. a space becomes %20.
    if (std::isalnum(c) || std::string_view("/-._~").contains(static_cast<char>(c)))
      url += static_cast<char>(c);
    else
      url += fmt::format("%{:02X}", c);
  }
  return url;
}

// "oxmira, WebKitWebProcess, 4 x bwrap"
std::string names(const std::vector<std::string>& processes) {
  // The map sorts the names alphabetically and counts repeats.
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
  // Either display variable is enough.
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
  // The variable is set before the exec below, so a second pass that still finds no display stops
  // here instead of running xvfb-run again.
  if (std::getenv("OXMIRA_BENCH_UNDER_XVFB")) {
    std::fputs("bench_startup: no display, even under xvfb-run\n", stderr);
    std::exit(1);
  }
  ::setenv("OXMIRA_BENCH_UNDER_XVFB", "1", 1);
  // argv[0] is passed on, so xvfb-run runs this same program with the same arguments; -a lets
  // xvfb-run pick a free server number.
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
  for (char** arg = argv; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  std::fputs("bench_startup: no display, running under xvfb-run -a\n", stderr);
  ::execvp("xvfb-run", args.data());
  // execvp returns only when it failed.
  std::perror("bench_startup: xvfb-run");
  std::exit(1);
}

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "oxmira-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Errors go into `ignored` and are not thrown.
    std::filesystem::remove_all(path, ignored);
  }
};

struct Options {
  int rounds = 0;  // 0: each measure's own default (usage)
  bool cold = false;
  bool verbose = false;
  std::string only;  // one part: decks, library, added or reload; empty: all
};

// The first line a shell command prints; empty when it fails.
std::string first_line_of(const std::string& command) {
  std::string line;
  // popen runs the command through the shell.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    // Reads at most 255 characters of the first line.
    if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
    ::pclose(pipe);
  }
  // find gives npos when there is no newline, and substr then keeps the whole line.
  return line.substr(0, line.find('\n'));
}

// Ctrl+R in the program's window, as a user asks for a reload: both programs take it.
std::expected<void, std::string> press_reload(pid_t program) {
  // --sync waits until a visible window of that pid exists; the first line of output is its window
  // id.
  const auto window = first_line_of(
      fmt::format("xdotool search --sync --onlyvisible --pid {} 2>/dev/null", program));
  if (window.empty()) return std::unexpected("no window of its own to press Ctrl+R in");
  // --clearmodifiers releases any held modifier keys, so the key goes out as Ctrl+R alone.
  if (std::system(fmt::format("xdotool windowfocus --sync {} key --clearmodifiers ctrl+r", window)
                      .c_str()) != 0)
    return std::unexpected("xdotool could not press Ctrl+R");
  return {};
}

struct Samples {
  // Each vector holds one entry per counted round, in round order; processes keeps only the names
  // from the last counted round.
  std::vector<double> seconds, tree_mib, ui_mib;
  std::vector<std::string> processes;
};

// Runs each browser `rounds` times (after one uncounted warm-up round), rotating their order.
std::expected<std::vector<Samples>, std::string> alternate(
    const std::vector<const Browser*>& browsers, const LaunchSetup& setup, int rounds,
    bool verbose) {
  std::vector<Samples> samples(browsers.size());
  // Round 0 is a warm-up. It is measured and printed with --verbose but not kept, so each browser
  // runs rounds + 1 times.
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < browsers.size(); ++k) {
      // The order rotates: with three browsers, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1.
      // Samples are stored by `which`, so they keep the caller's order.
      const auto which = (k + static_cast<std::size_t>(round)) % browsers.size();
      const auto result = measure_launch(*browsers[which], setup);
      // The first failed run ends the whole measure.
      if (!result) return std::unexpected(result.error());
      if (verbose)
        std::fprintf(stderr, "  round %d %-12s %7.3f s  tree %8.1f MiB  UI peak %8.1f MiB\n", round,
                     browsers[which]->name.c_str(), result->seconds, result->tree_pss_mib,
                     result->ui_peak_mib);
      if (round == 0) continue;
      auto& each = samples[which];
      each.seconds.push_back(result->seconds);
      each.tree_mib.push_back(result->tree_pss_mib);
      each.ui_mib.push_back(result->ui_peak_mib);
      each.processes = result->processes;
    }
  }
  return samples;
}

std::string file_with(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // path is returned.
  std::ofstream(path) << text;
  return path.string();
}

// What every part of the bench shares.
struct Bench {
  Options options;
  std::filesystem::path scratch;
  LaunchSetup setup;
  // For MiniBrowser and the bare window: the renderer Oxmira picks for itself on this machine.
  std::map<std::string, std::string> anchor_environment;

  std::filesystem::path cache(const char* name) const {
    // --cold gives an empty path in place of a kept cache folder.
    return options.cold ? std::filesystem::path() : scratch / name;
  }
  // A positive --rounds overrides every measure's default.
  int rounds(int otherwise) const { return options.rounds > 0 ? options.rounds : otherwise; }
  // An empty --only selects every part.
  bool wants(std::string_view part) const { return options.only.empty() || options.only == part; }

  // Oxmira given the deck on its command line.
  Browser oxmira_on(const std::filesystem::path& deck) const {
    // Oxmira gets an empty environment map here, leaving it to pick its own renderer, while the
    // anchors get anchor_environment.
    return {"Oxmira",
            {OXMIRA_PROGRAM, deck.string()},
            std::string(DECK_SCHEME) + ":",
            cache("oxmira-cache"),
            {}};
  }
  // MiniBrowser or the bare window on a file's page, under the renderer Oxmira picks.
  Browser anchor_on(const char* name, const char* program, const std::filesystem::path& page,
                    const char* cache_name) const {
    // The anchors open the page by its percent-encoded file URL.
    return {name, {program, file_url(page)}, "file:", cache(cache_name), anchor_environment};
  }
  Browser minibrowser_on(const std::filesystem::path& page) const {
    return anchor_on("MiniBrowser", MINIBROWSER_PROGRAM, page, "minibrowser-cache");
  }
  Browser bare_on(const std::filesystem::path& page, const char* name = "bare") const {
    return anchor_on(name, BARE_WINDOW_PROGRAM, page, "bare-cache");
  }
};

bool failed(const char* part, const std::string& error) {
  std::fprintf(stderr, "bench_startup: %s: %s\n", part, error.c_str());
  // Always returns false, so a part can return failed(...) as its result.
  return false;
}

// Start to a 1, 50 and 200 MB deck, with each program's memory.
bool deck_part(const Bench& bench) {
  std::printf("%-8s %6s %9s %9s %9s %8s %8s %9s %9s %9s %9s %9s %7s\n", "deck", "rounds",
              "Oxmira s", "Mini s", "bare s", "/bare", "/Mini", "Ox tree", "Mini tree", "bare tree",
              "Ox UI pk", "Mini UIpk", "/Mini");
  std::fflush(stdout);
  for (const std::size_t mib : {1, 50, 200}) {
    const auto deck = bench.scratch / fmt::format("deck-{}mb.html", mib);
    // mib << 20 gives the size in bytes, e.g. 50 gives 52,428,800.
    write_startup_deck(deck, mib << 20);
    const Browser oxmira = bench.oxmira_on(deck);
    const Browser mini = bench.minibrowser_on(deck);
    const Browser bare = bench.bare_on(deck);
    // Bigger decks get fewer rounds: 15 for 1 MB, 7 for 50 MB and 3 for 200 MB, unless --rounds is
    // given.
    const int rounds = bench.rounds(mib >= 200 ? 3 : mib >= 50 ? 7 : 15);
    const auto samples =
        alternate({&oxmira, &mini, &bare}, bench.setup, rounds, bench.options.verbose);
    if (!samples) return failed(fmt::format("{} MB deck", mib).c_str(), samples.error());
    // The indices follow the order passed to alternate: Oxmira, MiniBrowser, bare.
    const auto& [ox, mb, bw] = std::tie((*samples)[0], (*samples)[1], (*samples)[2]);
    // The first ratio column is Oxmira's time over bare's, the second Oxmira's time over
    // MiniBrowser's, and the last Oxmira's UI peak over MiniBrowser's.
    std::printf(
        "%4zu MB %6d %9.3f %9.3f %9.3f %7.2fx %7.2fx %9.1f %9.1f %9.1f %9.1f %9.1f %6.2fx\n", mib,
        rounds, median(ox.seconds), median(mb.seconds), median(bw.seconds),
        median(ox.seconds) / median(bw.seconds), median(ox.seconds) / median(mb.seconds),
        median(ox.tree_mib), median(mb.tree_mib), median(bw.tree_mib), median(ox.ui_mib),
        median(mb.ui_mib), median(ox.ui_mib) / median(mb.ui_mib));
    std::printf("         per round: Oxmira / bare %s\n",
                per_round_ratio(ox.seconds, bw.seconds).c_str());
    std::fflush(stdout);
    // Process names are printed once, for the 1 MB deck, from each program's last counted round.
    if (mib == 1)
      std::printf("         process trees: Oxmira: %s; MiniBrowser: %s; bare: %s\n",
                  names(ox.processes).c_str(), names(mb.processes).c_str(),
                  names(bw.processes).c_str());
    // Removed before the next size is written, so only one of these decks is on disk at a time.
    std::filesystem::remove(deck);
  }
  std::puts(
      "targets: start to a deck <= 1.0x the bare window; UI peak (200 MB) <= 1.1x MiniBrowser\n");
  return true;
}

// Start to the library: Oxmira with nothing to open, against the bare window on the library's own
// page (without the program's bridge, so with no list in it), the floor for showing that page, and
// on a small page, which tells what the library page itself costs the engine.
bool library_part(const Bench& bench) {
  const auto page = file_with(bench.scratch / "small.html", "<title>small</title><p>small</p>");
  // Oxmira is started with no file on its command line.
  const Browser oxmira{"Oxmira", {OXMIRA_PROGRAM}, "oxmira:", bench.cache("oxmira-cache"), {}};
  const Browser bare = bench.bare_on(page);
  const Browser bare_library = bench.bare_on(LIBRARY_PAGE, "bare library");
  const int rounds = bench.rounds(15);
  const auto samples =
      alternate({&oxmira, &bare, &bare_library}, bench.setup, rounds, bench.options.verbose);
  if (!samples) return failed("library", samples.error());
  // The order follows alternate's list: Oxmira, bare on the small page, bare on the library page.
  const auto ox = median((*samples)[0].seconds), bw = median((*samples)[1].seconds),
             bl = median((*samples)[2].seconds);
  // The target ratio compares Oxmira with the bare window on the library page, not with the bare
  // window on the small page.
  std::printf(
      "start to the library (%d rounds): Oxmira %.3f s, the bare window on the library's own page "
      "%.3f s: %.2fx (target <= 1.15x)\n",
      rounds, ox, bl, ox / bl);
  std::printf(
      "  the bare window on a small page: %.3f s: Oxmira %.2fx, the library's page %.2fx\n\n", bw,
      ox / bw, bl / bw);
  return true;
}

// The UI process's peak over a reload of a 200 MB deck alone (Ctrl+R in its window).
bool reload_part(const Bench& bench) {
  const auto deck = bench.scratch / "reload-200mb.html";
  write_startup_deck(deck, std::size_t{200} << 20);
  const Browser oxmira = bench.oxmira_on(deck);
  const Browser mini = bench.minibrowser_on(deck);
  const int rounds = bench.rounds(3);
  // Index 0 holds Oxmira's results and index 1 MiniBrowser's.
  std::vector<double> peaks[2], before[2], seconds[2];
  // Unlike alternate there is no warm-up round, so every reload is counted.
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      // With two programs, the one that goes first changes every round.
      const int which = (k + round) % 2;
      // press_reload is passed in as the way to make the running program reload.
      const auto result = measure_reload(which == 0 ? oxmira : mini, bench.setup, press_reload);
      if (!result) return failed("reload", result.error());
      if (bench.options.verbose)
        std::fprintf(stderr, "  reload %d %-12s %7.3f s  UI %8.1f MiB before, peak %8.1f MiB\n",
                     round, which == 0 ? "Oxmira" : "MiniBrowser", result->seconds,
                     result->ui_before_mib, result->ui_peak_mib);
      peaks[which].push_back(result->ui_peak_mib);
      before[which].push_back(result->ui_before_mib);
      seconds[which].push_back(result->seconds);
    }
  }
  std::filesystem::remove(deck);
  std::printf(
      "reloading a 200 MB deck (%d rounds; UI process, peak over the reload alone):\n"
      "  Oxmira      %8.1f MiB peak (%.1f MiB before), %.3f s\n"
      "  MiniBrowser %8.1f MiB peak (%.1f MiB before), %.3f s\n"
      "  Oxmira/MiniBrowser: %.2fx (target <= 1.1x)\n\n",
      rounds, median(peaks[0]), median(before[0]), median(seconds[0]), median(peaks[1]),
      median(before[1]), median(seconds[1]), median(peaks[0]) / median(peaks[1]));
  return true;
}

// Added windows: each new deck through a second launch, against the bare window opening one
// more window on a signal.
bool added_part(const Bench& bench) {
  const auto deck = bench.scratch / "added-0.html";
  // 1 << 20 bytes is 1 MiB. The 20 copies give each added window its own path with the same
  // content.
  write_startup_deck(deck, 1 << 20);
  std::vector<std::filesystem::path> copies;
  for (int k = 1; k <= 20; ++k) {
    copies.push_back(bench.scratch / fmt::format("added-{}.html", k));
    std::filesystem::copy_file(deck, copies.back());
  }
  const Browser oxmira = bench.oxmira_on(deck);
  const Browser bare = bench.bare_on(deck);
  // Called with the added window's number, from 1 to 20, so number - 1 picks its copy; the pid of
  // the running program is not used.
  const auto second_launch = [&](int number, pid_t,
                                 const std::map<std::string, std::string>& environment)
      -> std::expected<void, std::string> {
    const auto pid = spawn_process({{OXMIRA_PROGRAM, copies[number - 1].string()},
                                    environment,
                                    -1,
                                    bench.scratch / "second-launch.log",
                                    false});
    if (!pid) return std::unexpected(pid.error());
    int status = 0;
    ::waitpid(*pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return std::unexpected("the second launch failed");
    return {};
  };
  // The bare window gets SIGUSR1 for each added window; the number and environment are not used.
  const auto signal = [](int, pid_t program, const auto&) -> std::expected<void, std::string> {
    if (::kill(program, SIGUSR1) != 0) return std::unexpected("cannot signal the bare window");
    return {};
  };
  const auto ours = measure_added_windows(oxmira, bench.setup, 20, second_launch);
  if (!ours) return failed("added windows", ours.error());
  const auto floor = measure_added_windows(bare, bench.setup, 20, signal);
  if (!floor) return failed("added windows", floor.error());
  // Median of the times from entry `from` to entry `to`, both included.
  const auto range = [](const std::vector<AddedWindow>& added, int from, int to) {
    std::vector<double> seconds;
    for (int k = from; k <= to; ++k) seconds.push_back(added[k].seconds);
    return median(seconds);
  };
  std::puts("added deck windows (1 MB decks; UI PSS 1.5 s after each):");
  std::printf("%-8s %22s %22s\n", "windows", "Oxmira s/deck, MiB/deck", "bare s/win, MiB/win");
  for (const int count : {1, 5, 20}) {
    // Gives the mean time of windows 1 to count and the UI PSS growth per window from entry 0 to
    // entry count: for count 5, (added[5] − added[0]) / 5.
    const auto per = [&](const std::vector<AddedWindow>& added) {
      double seconds = 0;
      for (int k = 1; k <= count; ++k) seconds += added[k].seconds;
      return std::pair{seconds / count, (added[count].ui_pss_mib - added[0].ui_pss_mib) / count};
    };
    const auto [os, om] = per(*ours);
    const auto [bs, bm] = per(*floor);
    std::printf("%-8d %12.3f %9.1f %12.3f %9.1f\n", count, os, om, bs, bm);
  }
  // Comparing later decks with earlier ones shows whether each new window takes longer as more are
  // open.
  std::printf(
      "time per added deck, decks 8-12 against decks 2-6: Oxmira %.2fx, bare %.2fx "
      "(target <= 1.2x)\n",
      range(*ours, 8, 12) / range(*ours, 2, 6), range(*floor, 8, 12) / range(*floor, 2, 6));
  std::puts("target: UI process growth per deck window <= 10 MiB");
  return true;
}

int run_bench(const Options& options) {
  // Each program and the library must be readable before anything is started.
  for (const char* needed :
       {OXMIRA_PROGRAM, MINIBROWSER_PROGRAM, BARE_WINDOW_PROGRAM, LOAD_PROBE_LIBRARY}) {
    if (::access(needed, R_OK) != 0) {
      std::fprintf(stderr, "bench_startup: %s is missing\n", needed);
      return 1;
    }
  }
  // Processes whose parent ends come to us, so every run's tree can be ended and reaped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  // Declared before the bus, so the bus is destroyed first and ends the daemon before its home
  // folder in scratch is removed.
  const ScratchFolder scratch;
  auto bus = PrivateBus::start(scratch.path / "bus-home");
  if (!bus) {
    std::fprintf(stderr, "bench_startup: %s\n", bus.error().c_str());
    return 1;
  }
  Bench bench{options, scratch.path, {LOAD_PROBE_LIBRARY, (*bus)->address(), scratch.path}, {}};
  // Only the anchors get GSK_RENDERER; when the choice names no renderer, none is set and GTK uses
  // its default.
  const auto renderer = gtk::choose_renderer(gtk::read_graphics_facts());
  if (renderer.renderer) bench.anchor_environment["GSK_RENDERER"] = *renderer.renderer;

  std::puts("Times: process start (just before exec) to the page's load finished, both stamped");
  std::puts("  from CLOCK_MONOTONIC in the process itself. Memory: the whole process tree's");
  std::puts("  proportional set size (PSS, /proc/PID/smaps_rollup), shared pages split among");
  std::puts("  their users, at its highest; and the UI process's peak resident size (VmHWM).");
  std::printf("  Each run: a fresh process with a private home (%s).\n",
              options.cold ? "empty cache" : "cache kept from the previous run");
  std::puts("  Medians; rounds rotate the programs. bare: one GTK window with one WebKitWebView,");
  std::puts("  the floor for this engine.");
  std::printf("  GTK renderer: %s (%s), the same for every program.\n",
              renderer.renderer ? renderer.renderer->c_str() : "GTK's default",
              renderer.reason.c_str());
  std::printf("  Load average at the start: %s\n\n",
              first_line_of("cut -d' ' -f1-3 /proc/loadavg").c_str());
  std::fflush(stdout);

  // && stops at the first failing part, so the parts after it do not run; parts left out by --only
  // count as passed.
  const bool passed = (!bench.wants("decks") || deck_part(bench)) &&
                      (!bench.wants("library") || library_part(bench)) &&
                      (!bench.wants("reload") || reload_part(bench)) &&
                      (!bench.wants("added") || added_part(bench));
  std::printf("Load average at the end: %s\n",
              first_line_of("cut -d' ' -f1-3 /proc/loadavg").c_str());
  return passed ? 0 : 1;
}

}  // namespace

constexpr const char* usage =
    R"(usage: bench_startup [--rounds N] [--cold] [--verbose] [--only PART]
  --rounds N   counted rounds per measure (default: 15 for 1 MB, 7 for 50 MB, 3 for 200 MB,
               15 for the library, 3 for the reload)
  --cold       give every run an empty cache folder too: a first launch
  --verbose    print every run's time and memory on stderr
  --only PART  one part alone: decks, library, reload or added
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
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else if (arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  // Called after the options are parsed, so --help and usage errors work without a display; it may
  // exec and not return.
  ensure_display(argv);
  // Exceptions, such as one thrown by ScratchFolder or by a filesystem call, end the bench with
  // status 1.
  try {
    return run_bench(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_startup: %s\n", error.what());
    return 1;
  }
}
