// Reading and inspecting a deck (what open_deck does before it opens a window) against a plain
// read of the same file into one buffer, measured in the same run. Prints ratios and the peak
// memory of each path, measured in a child process of its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "decks/deck_file.hpp"
#include "decks/deck_info.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace {

using namespace oxmira;
using Clock = std::chrono::steady_clock;

// Writes an HTML file of exactly `bytes` bytes: the head, with or without the manifest script,
// then base64-like filler inside one image data URL, then the tail. `bytes` must exceed the head
// plus the tail, because `left` is unsigned.
void write_deck(const std::filesystem::path& path, std::size_t bytes, bool manifest) {
  std::ofstream out(path, std::ios::binary);
  std::string head = "<!doctype html><html><head><title>Bench</title>";
  if (manifest)
    head +=
        R"(<script type="application/json" id="oxmira-manifest">{"title":"Bench","kind":"deck","slides":[1,2,3]}</script>)";
  head += "</head><body><img src=\"data:image/png;base64,";
  out << head;
  const std::string tail = "\"></body></html>";
  std::string chunk;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The filler is 65536 ASCII characters. Because 7919 is odd, each run of 64 steps visits every
  // character of the alphabet once.
  for (int i = 0; i < 1 << 16; ++i) chunk += alphabet[(i * 7919) % 64];
  std::size_t left = bytes - head.size() - tail.size();
  while (left > 0) {
    const auto n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail;
}

// The baseline: a plain read() loop of the file through one reused buffer.
std::size_t read_loop(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Static, so repeated calls reuse one 256 KiB buffer and the timing covers only the reads.
  static std::vector<char> buffer(256 * 1024);
  std::size_t total = 0;
  for (;;) {
    const auto n = ::read(fd.get(), buffer.data(), buffer.size());
    // Stops at end of file or on any error, including a failed open, since read on -1 fails.
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

// The second baseline: the whole file into one fresh buffer.
std::size_t whole_read(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The size is read up front, so a file that grows is read only up to its old size and one that
  // shrinks stops at end of file.
  const auto size = std::filesystem::file_size(path);
  std::string buffer(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const auto n = ::read(fd.get(), buffer.data() + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// What open_deck does before its window: read once, check UTF-8, inspect.
std::size_t open_deck_path(const std::filesystem::path& path) {
  const auto info = read_deck(path);
  // Returns the title length so the deck's result reaches the volatile sink in seconds_of.
  return info ? info->title.size() : 0;
}

double seconds_of(const std::function<std::size_t()>& run) {
  const auto start = Clock::now();
  // The volatile store keeps the compiler from discarding the result and the work that produced
  // it.
  volatile auto sink = run();
  (void)sink;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread {
  double median, min, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  // With an even count, the median is the mean of the two middle values: times 1, 2, 4, 8 give 3.
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// Peak resident memory, in MiB, of `run` in a fresh child process.
double peak_mib(const std::function<std::size_t()>& run) {
  // The child runs `run`, reads its own ru_maxrss and sends it through the pipe. The parent blocks
  // on that read, then converts the value from kilobytes to MiB.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  // _exit skips the atexit handlers and the stdio flushing the child inherited from the parent.
  if (child == 0) {
    run();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long kib = usage.ru_maxrss;
    (void)::write(pipe_fds[1], &kib, sizeof kib);
    ::_exit(0);
  }
  long kib = 0;
  (void)::read(pipe_fds[0], &kib, sizeof kib);
  ::waitpid(child, nullptr, 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "oxmira-bench";
  std::filesystem::create_directories(dir);
  std::puts("open path (read once + UTF-8 check + inspection) against a plain read() loop of the");
  std::puts(
      "same file, alternating, from the page cache; ratios of per-pair times: median [min, max]");
  std::printf("%-22s %5s %10s %10s %22s %10s %10s\n", "deck", "pairs", "loop s", "open s",
              "open / loop", "loop MiB", "open MiB");
  // Sizes are in MiB: `mib << 20` turns 200 into 209715200 bytes.
  for (const std::size_t mib : {1, 50, 200}) {
    for (const bool manifest : {true, false}) {
      const auto path =
          dir / ("deck-" + std::to_string(mib) + (manifest ? "-manifest" : "-plain") + ".html");
      write_deck(path, mib << 20, manifest);
      // The runs use 9 pairs at 200 MiB, 15 at 50 and 41 at 1. Each count is odd, so the median
      // ratio is one real pair's ratio.
      const int pairs = mib >= 200 ? 9 : mib >= 50 ? 15 : 41;
      std::vector<double> loop, open, whole, ratio, whole_ratio;
      (void)read_loop(path);  // into the page cache
      for (int i = 0; i < pairs; ++i) {
        // Alternating which path runs first spreads any gain from going second, such as a warmer
        // cache, over both paths.
        const bool open_first = i % 2 == 1;
        double o = 0, l = 0;
        if (open_first) o = seconds_of([&] { return open_deck_path(path); });
        l = seconds_of([&] { return read_loop(path); });
        if (!open_first) o = seconds_of([&] { return open_deck_path(path); });
        const double w = seconds_of([&] { return whole_read(path); });
        loop.push_back(l);
        open.push_back(o);
        whole.push_back(w);
        // Taking ratios per pair means a slow moment that hits both runs of a pair cancels out
        // instead of shifting the medians.
        ratio.push_back(o / l);
        whole_ratio.push_back(w / l);
      }
      const auto r = spread(ratio), wr = spread(whole_ratio);
      std::printf("%4zu MB %-14s %5d %10.4f %10.4f %8.2fx [%.2f, %.2f] %10.1f %10.1f\n", mib,
                  manifest ? "manifest" : "no manifest", pairs, spread(loop).median,
                  spread(open).median, r.median, r.min, r.max,
                  peak_mib([&] { return read_loop(path); }),
                  peak_mib([&] { return open_deck_path(path); }));
      std::printf("%22s %5s %10s %10.4f %8.2fx [%.2f, %.2f]   (whole-file buffer / loop)\n", "", "",
                  "", spread(whole).median, wr.median, wr.min, wr.max);
      // Each deck is removed after its case, so the temporary folder holds at most one.
      std::filesystem::remove(path);
    }
  }
  std::puts("target: open / loop <= 1.5x for 200 MB, with and without manifest");
  return 0;
}
