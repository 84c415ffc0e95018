/*
 * Reads processes from /proc: state, parent and start time from stat, peak resident size from
 * status, PSS from smaps_rollup, and a name from cmdline or comm. sample_process_tree scans /proc
 * once, then walks breadth-first from the root through a parent-to-children map. end_processes
 * relies on the start time in each sample: is_gone treats a pid now held by a process with another
 * start time as gone, so that process is not signalled. is_gone also reaps through waitpid, which
 * only succeeds for our own children.
 */
#include "process_tree.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace oxmira::bench {
namespace {

struct StatLine {
  char state = '?';
  pid_t parent = 0;
  unsigned long long start_time = 0;
};

std::optional<StatLine> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name sits in parentheses and may hold spaces or parentheses of its own.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // close + 2 skips ") ", so the stream starts at field 3, the state, followed by field 4, the
  // parent.
  std::istringstream fields(text.substr(close + 2));
  StatLine line;
  fields >> line.state >> line.parent;
  std::string skipped;
  for (int field = 5; field < 22; ++field) fields >> skipped;  // fields 5 to 21
  // Field 22 is the start time in clock ticks since boot.
  fields >> line.start_time;
  if (!fields) return std::nullopt;
  return line;
}

long read_peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

long read_pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

std::string read_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  // cmdline holds NUL-separated arguments and is empty when the process has none; comm names it
  // then.
  std::getline(in, first, '\0');
  if (!first.empty()) return std::filesystem::path(first).filename().string();
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, first);
  return first;
}

bool is_gone(const ProcessSample& process) {
  int status = 0;
  // Reaps the process if it is our own exited child; for any other process waitpid fails and /proc
  // decides.
  if (::waitpid(process.pid, &status, WNOHANG) == process.pid) return true;
  const auto now = read_stat(process.pid);
  return !now || now->start_time != process.start_time || now->state == 'Z' || now->state == 'X';
}

}  // namespace

long peak_kib(pid_t pid) {
  return read_peak_kib(pid);
}

bool reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  // Writing 5 to clear_refs resets the peak resident size (VmHWM) to the present resident size.
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

std::vector<ProcessSample> sample_process_tree(pid_t root) {
  std::multimap<pid_t, std::pair<pid_t, unsigned long long>> children;
  std::optional<StatLine> root_line;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const pid_t pid = std::stoi(name);
    const auto line = read_stat(pid);
    if (!line) continue;
    if (pid == root) root_line = line;
    children.emplace(line->parent, std::pair{pid, line->start_time});
  }
  std::vector<ProcessSample> tree;
  // A root that is missing or a zombie yields an empty tree.
  if (!root_line || root_line->state == 'Z') return tree;
  tree.push_back(
      {root, root_line->start_time, read_name(root), read_peak_kib(root), read_pss_kib(root)});
  // The loop uses an index because push_back may reallocate tree. Children appended at the end are
  // visited in turn, and the walk stops when no more are found. Each pid has one parent, so no
  // process is added twice.
  for (std::size_t next = 0; next < tree.size(); ++next) {
    const auto [first, last] = children.equal_range(tree[next].pid);
    for (auto it = first; it != last; ++it) {
      const auto [pid, start_time] = it->second;
      tree.push_back({pid, start_time, read_name(pid), read_peak_kib(pid), read_pss_kib(pid)});
    }
  }
  return tree;
}

void end_processes(const std::vector<ProcessSample>& processes, std::chrono::milliseconds grace) {
  const auto signal_living = [&](int signal) {
    bool any = false;
    for (const auto& process : processes) {
      if (is_gone(process)) continue;
      ::kill(process.pid, signal);
      any = true;
    }
    return any;
  };
  // When nothing is left alive there is no wait.
  if (!signal_living(SIGTERM)) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Checks every 20 ms until all are gone or `grace` runs out.
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::all_of(processes.begin(), processes.end(), is_gone)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  signal_living(SIGKILL);
  for (const auto& process : processes) {
    // After SIGKILL, waits up to 100 × 10 ms = 1 s for each process to be gone or reaped.
    for (int tries = 0; tries < 100 && !is_gone(process); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace oxmira::bench
