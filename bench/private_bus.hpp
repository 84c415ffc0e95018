#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace oxmira::bench {

// A D-Bus session bus of the bench's own: the programs under measurement never meet a running
// copy of themselves, and the caller's session is left alone. The services it starts on demand
// (portal, accessibility) serve every run, as they would on a desktop.
class PrivateBus {
 public:
  static std::expected<std::unique_ptr<PrivateBus>, std::string> start(
      const std::filesystem::path& home);
  PrivateBus(pid_t pid, std::string address) : pid_(pid), address_(std::move(address)) {}
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus();  // ends the daemon and the services it started

  const std::string& address() const { return address_; }

 private:
  pid_t pid_;
  std::string address_;
};

}  // namespace oxmira::bench
