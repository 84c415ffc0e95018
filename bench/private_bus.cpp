/*
 * Starts a private dbus-daemon session bus and learns its address through a pipe. start gives the
 * daemon a private home and runtime folder, hands it the pipe's write end to print its address on,
 * and reads until a newline arrives or 10 seconds pass. The PrivateBus object is made before the
 * address arrives, so any early return destroys it and ends the daemon. The destructor ends the
 * daemon's whole process tree as it stands then, which takes in the services it started.
 */
#include "private_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "private_environment.hpp"
#include "process_tree.hpp"
#include "spawn_process.hpp"
#include "util/unique_fd.hpp"

namespace oxmira::bench {

std::expected<std::unique_ptr<PrivateBus>, std::string> PrivateBus::start(
    const std::filesystem::path& home) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("pipe2 failed");
  const UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  const auto log = home / "bus.log";
  auto environment = private_environment(home, {});
  // Dropped so nothing in the daemon's environment names the caller's session bus.
  environment.erase("DBUS_SESSION_BUS_ADDRESS");
  // The services the bus starts (the portals) keep their files and mounts in the runtime folder;
  // on a desktop the user's own would be shared with the desktop's portals.
  const auto runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  // owner_all sets the folder's permission bits to 0700 even when the folder already existed.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment["XDG_RUNTIME_DIR"] = runtime.string();
  // dbus-daemon prints its address to the descriptor number given in --print-address;
  // spawn_process keeps write_end open across exec as the inherited descriptor.
  const auto pid = spawn_process({{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                   "--print-address=" + std::to_string(write_end.get())},
                                  std::move(environment),
                                  write_end.get(),
                                  log,
                                  false});
  if (!pid) return std::unexpected(pid.error());
  // Closing our copy leaves the daemon's as the only write end, so read sees end of file once the
  // daemon exits instead of waiting out the deadline.
  write_end.reset();
  auto bus = std::make_unique<PrivateBus>(*pid, "");
  std::string address;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!address.ends_with('\n')) {
    // The time left is worked out again on each pass, so several partial reads share the one 10
    // second limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{read_end.get(), POLLIN, 0};
    char buffer[256];
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
      return std::unexpected("dbus-daemon gave no address: " + tail_of(log));
    const auto got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got <= 0) return std::unexpected("dbus-daemon gave no address: " + tail_of(log));
    address.append(buffer, static_cast<std::size_t>(got));
  }
  // Drops the newline that ended the loop.
  address.pop_back();
  bus->address_ = std::move(address);
  return bus;
}

PrivateBus::~PrivateBus() {
  end_processes(sample_process_tree(pid_), std::chrono::seconds(3));
}

}  // namespace oxmira::bench
