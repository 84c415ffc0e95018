/*
 * Runs a loopback HTTP test server. The constructor binds a kernel-chosen port and starts serve()
 * on its own thread. serve polls the listener and the open streams with a 100 ms timeout, passes
 * new connections to accept_one, counts bytes read from streams, and sends a tick on every stream
 * every 200 ms. accept_one reads one request and records its path under mutex_ so that paths() can
 * read it from the test thread; it then either replies and closes or keeps the socket as a stream.
 * Only the serve thread touches streams_, and the destructor closes them after joining.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <stdexcept>

namespace oxmira::gui {
namespace {

// Content-Length 2 matches the "ok" body, and the connection is closed after sending, so the
// client stops reading there. The CORS header lets a page from any origin read the reply.
constexpr char plain_reply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
    "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nok";
constexpr char event_stream_reply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "Access-Control-Allow-Origin: *\r\n\r\n";
// A single unmasked final text frame (0x81) with a 4-byte payload, "tick".
constexpr char websocket_tick[] = {'\x81', 4, 't', 'i', 'c', 'k'};
constexpr char event_tick[] = "data: tick\n\n";

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; errors and short sends are ignored.
void send_all(int fd, const char* data, std::size_t size) {
  (void)::send(fd, data, size, MSG_NOSIGNAL);
}

// RFC 6455: the key's SHA-1 with the protocol's GUID, in base64.
std::string websocket_accept(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  // A SHA-1 digest is 20 bytes, and length is updated to the size actually written.
  g_checksum_get_digest(sha1, digest, &length);
  g_checksum_free(sha1);
  gchar* encoded = g_base64_encode(digest, length);
  std::string accept(encoded);
  g_free(encoded);
  return accept;
}

}  // namespace

LoopbackServer::LoopbackServer() {
  // The zeroed sin_port asks the kernel for any free port, which getsockname then reads back into
  // port_.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(address.sin_port);
  // The thread starts last, after listener_ and port_ are set.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // serve sees the flag within one 100 ms poll timeout, and streams are closed only after the
  // join, so the thread never uses a closed descriptor.
  stopping_ = true;
  thread_.join();
  for (const auto& stream : streams_) ::close(stream.fd);
  ::close(listener_);
}

std::vector<std::string> LoopbackServer::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

void LoopbackServer::accept_one() {
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  ++connections_;
  char buffer[8192];
  std::string request;
  pollfd readable{client, POLLIN, 0};
  // Waits up to 500 ms and reads once; a request split across reads is seen only in part, and if
  // nothing arrives the path is recorded as empty.
  if (::poll(&readable, 1, 500) > 0) {
    const auto n = ::read(client, buffer, sizeof buffer);
    if (n > 0) request.assign(buffer, static_cast<std::size_t>(n));
  }
  std::smatch match;
  std::string path;
  // Takes the target from the request line, for example "GET /events?x HTTP/1.1" gives
  // "/events?x".
  if (std::regex_search(request, match, std::regex("^[A-Z]+ (\\S+)"))) path = match[1];
  {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
  }
  // A /socket request without a Sec-WebSocket-Key header falls through to the plain reply.
  if (path.starts_with("/socket") &&
      std::regex_search(request, match,
                        std::regex("Sec-WebSocket-Key: *(\\S+)", std::regex::icase))) {
    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        websocket_accept(match[1]) + "\r\n\r\n";
    send_all(client, reply.data(), reply.size());
    streams_.push_back({client, true});
  } else if (path.starts_with("/events")) {
    send_all(client, event_stream_reply, sizeof event_stream_reply - 1);
    streams_.push_back({client, false});
  } else {
    send_all(client, plain_reply, sizeof plain_reply - 1);
    ::close(client);
    return;
  }
  // Only connections kept as streams are counted here; serve decrements the count when the peer
  // closes.
  ++open_streams_;
}

void LoopbackServer::serve() {
  auto next_tick = std::chrono::steady_clock::now();
  while (!stopping_) {
    std::vector<pollfd> watched{{listener_, POLLIN, 0}};
    for (const auto& stream : streams_) watched.push_back({stream.fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), 100) > 0) {
      if (watched[0].revents & POLLIN) accept_one();
      for (std::size_t i = 1; i < watched.size(); ++i) {
        // On hangup or error the read returns 0 or -1, so the stream is closed and dropped.
        if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const auto n = ::read(watched[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          stream_bytes_ += n;
          continue;
        }
        ::close(watched[i].fd);
        // watched is a separate copy, so erasing from streams_ does not disturb the loop's
        // indices.
        std::erase_if(streams_, [&](const Stream& s) { return s.fd == watched[i].fd; });
        --open_streams_;
      }
    }
    if (std::chrono::steady_clock::now() < next_tick) continue;
    // next_tick advances in fixed steps, so after a late loop each following pass sends another
    // tick until the schedule catches up.
    next_tick += std::chrono::milliseconds(200);
    for (const auto& stream : streams_) {
      if (stream.websocket)
        send_all(stream.fd, websocket_tick, sizeof websocket_tick);
      else
        send_all(stream.fd, event_tick, sizeof event_tick - 1);
    }
  }
}

}  // namespace oxmira::gui
