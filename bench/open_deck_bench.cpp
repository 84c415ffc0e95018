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

#include "decks/deck_info.hpp"
#include "util/read_file.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace {

using namespace oxmira;
using Clock = std::chrono::steady_clock;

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
  for (int i = 0; i < 1 << 16; ++i) chunk += alphabet[(i * 7919) % 64];
  std::size_t left = bytes - head.size() - tail.size();
  while (left > 0) {
    const auto n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail;
}

std::size_t plain_read(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

std::size_t open_deck_path(const std::filesystem::path& path) {
  const auto text = read_regular_file(path, UINT64_MAX);
  if (!text || !is_valid_utf8(*text)) return 0;
  return inspect_deck(*text, path).title.size() + text->size();
}

double best_seconds(const std::function<std::size_t()>& run, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    volatile auto sink = run();
    (void)sink;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Peak resident memory, in MiB, of `run` in a fresh child process.
double peak_mib(const std::function<std::size_t()>& run) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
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
  std::printf("%-22s %10s %10s %7s %10s %10s\n", "deck", "read s", "open s", "ratio", "read MiB",
              "open MiB");
  for (const std::size_t mib : {1, 50, 200}) {
    for (const bool manifest : {true, false}) {
      const auto path =
          dir / ("deck-" + std::to_string(mib) + (manifest ? "-manifest" : "-plain") + ".html");
      write_deck(path, mib << 20, manifest);
      const int rounds = mib >= 200 ? 3 : mib >= 50 ? 5 : 30;
      const auto base = best_seconds([&] { return plain_read(path); }, rounds);
      const auto ours = best_seconds([&] { return open_deck_path(path); }, rounds);
      std::printf("%4zu MB %-14s %10.4f %10.4f %6.2fx %10.1f %10.1f\n", mib,
                  manifest ? "manifest" : "no manifest", base, ours, ours / base,
                  peak_mib([&] { return plain_read(path); }),
                  peak_mib([&] { return open_deck_path(path); }));
      std::filesystem::remove(path);
    }
  }
  std::puts("ratio: open_deck's read + UTF-8 check + inspection over a plain read (target <= 2x)");
  return 0;
}
