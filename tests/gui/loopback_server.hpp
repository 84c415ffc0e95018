#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oxmira::gui {

// A TCP server on 127.0.0.1 that counts every connection it accepts and notes each request's
// path. Most requests get a tiny HTTP response, so a page that gets through sees a working
// server. Paths under /socket open a WebSocket and paths under /events an event stream; both
// stay open, the server sends a tick on them every 200 ms and counts every byte that arrives.
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }
  std::vector<std::string> paths() const;
  // Streams that the client has not closed yet, and the bytes received on streams so far.
  int open_streams() const { return open_streams_.load(); }
  long stream_bytes() const { return stream_bytes_.load(); }

 private:
  void serve();
  void accept_one();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> open_streams_{0};
  std::atomic<long> stream_bytes_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  struct Stream {
    int fd;
    bool websocket;
  };
  std::vector<Stream> streams_;  // serve() thread only
  std::thread thread_;
};

}  // namespace oxmira::gui
