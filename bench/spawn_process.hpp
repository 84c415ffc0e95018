#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace oxmira::bench {

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::map<std::string, std::string> environment;
  int inherited_fd = -1;         // stays open across exec; our other descriptors close
  std::filesystem::path output;  // the child's stdout and stderr
  bool announce_start = false;   // writes "start <CLOCK_MONOTONIC ns>\n" to inherited_fd
                                 // just before exec: the moment the program starts
};

std::expected<pid_t, std::string> spawn_process(const SpawnRequest& request);

// The last `bytes` bytes of a file, for error messages.
std::string tail_of(const std::filesystem::path& path, std::size_t bytes = 600);

}  // namespace oxmira::bench
