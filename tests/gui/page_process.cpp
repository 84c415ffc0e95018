/*
 * Finds WebKit's helper processes that descend from the test process and reads their resident
 * memory from /proc. Names are compared by prefix because /proc's comm field keeps only 15
 * characters of a process name. page_process_of records each web process's size, makes the page
 * fill a large buffer, then polls until one process has grown by the buffer's size.
 * network_processes_kb adds up the memory of the network processes.
 */
#include "page_process.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "gui_harness.hpp"
#include "platform/gtk/test_access.hpp"

namespace oxmira::gui {
namespace {

// WebKit's processes of this program whose name starts with `name`.
std::set<int> webkit_processes(std::string_view name) {
  std::set<int> found;
  const auto parent_of = [](int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself contain ')' or spaces, so the last ')' marks where it
    // ends. The state letter and then the parent's pid follow it.
    const auto end = text.rfind(')');
    int parent = 0;
    if (end != std::string::npos) std::sscanf(text.c_str() + end + 2, "%*c %d", &parent);
    return parent;
  };
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    std::ifstream comm(entry.path() / "comm");
    std::string comm_name;
    if (pid <= 0 || !std::getline(comm, comm_name) || !comm_name.starts_with(name)) continue;
    // Walks up the parent chain until pid 1, or until a parent of 0 from an unreadable stat file.
    // The process counts only if the test process is one of its ancestors.
    for (int up = pid; up > 1; up = parent_of(up))
      if (up == ::getpid()) found.insert(pid);
  }
  return found;
}

long resident_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

int page_process_of(const std::string& label) {
  std::map<int, long> before;
  // A process that starts after this snapshot reads 0 from before[pid], so its whole size counts
  // as growth.
  for (const int pid : webkit_processes("WebKitWebProces")) before[pid] = resident_kb(pid);
  (void)gtk::test_access::evaluate(host(), label,
                                   "window.ballast = new Uint8Array(300e6).fill(7); return 1");
  int found = 0;
  wait_until([&] {
    for (const int pid : webkit_processes("WebKitWebProces"))
      if (resident_kb(pid) - before[pid] > 250'000) found = pid;
    return found != 0;
  });
  return found;
}

long network_processes_kb() {
  long total = 0;
  for (const int pid : webkit_processes("WebKitNetworkPr")) total += resident_kb(pid);
  return total;
}

}  // namespace oxmira::gui
