#pragma once

#include <atomic>
#include <thread>

namespace oxmira::gui {

// A TCP server on 127.0.0.1 that counts every connection it accepts and answers each with a
// tiny HTTP response, so a page that gets through sees a working server.
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace oxmira::gui
