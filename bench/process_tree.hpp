#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace oxmira::bench {

// One process as /proc shows it. The start time (in clock ticks since boot) tells a process
// apart from a later one that got the same id.
struct ProcessSample {
  pid_t pid = 0;
  unsigned long long start_time = 0;
  std::string name;
  long peak_kib = 0;  // VmHWM: the most resident memory the process has had so far
  long pss_kib = 0;   // proportional set size now: shared pages split among their users
};

// `root` and all its descendants, as they are now.
std::vector<ProcessSample> sample_process_tree(pid_t root);

// The process's peak resident size (VmHWM) now; 0 when it is gone.
long peak_kib(pid_t pid);
// Starts the process's peak resident size afresh from its present size (clear_refs 5).
bool reset_peak(pid_t pid);

// Ends the given processes: SIGTERM, up to `grace` to go, then SIGKILL. Reaps the ones that are
// (or became, through PR_SET_CHILD_SUBREAPER) our children.
void end_processes(const std::vector<ProcessSample>& processes, std::chrono::milliseconds grace);

}  // namespace oxmira::bench
