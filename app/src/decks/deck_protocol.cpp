#include "decks/deck_protocol.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "app.hpp"
#include "decks/deck_file.hpp"
#include "util/url.hpp"

namespace oxmira {

std::string deck_url(std::string_view deck_id) {
  std::string url = fmt::format("{}://{}/", DECK_SCHEME, deck_id);
  if (!parse_url(url)) {
    std::fputs("valid deck url\n", stderr);
    std::abort();
  }
  return url;
}

SchemeResponse serve_deck(App& app, std::string_view uri) {
  SchemeResponse not_found{};
  const auto url = parse_url(uri);
  if (!url) return not_found;
  const std::string_view path = url->path.empty() ? "/" : std::string_view(url->path);
  if (path != "/" && path != "/index.html") return not_found;
  if (!url->has_authority) return not_found;

  const auto deck = app.state().decks.with([&](auto& decks) -> std::optional<OpenDeck> {
    const auto it = decks.find(url->host);
    if (it == decks.end()) return std::nullopt;
    return it->second;
  });
  if (!deck) return not_found;

  // Streamed from the file as the page reads it, up to the length it has now.
  auto file = open_deck_file(deck->path);
  if (!file) return not_found;
  return SchemeResponse{
      200,
      {{"Content-Type", "text/html; charset=utf-8"},
       {"Content-Security-Policy", std::string(deck->allow_network ? CSP_OPEN : CSP_STRICT)},
       {"Cache-Control", "no-store"},
       {"X-Content-Type-Options", "nosniff"}},
      FileBody{std::move(file->fd), file->size}};
}

void handle_deck_request(App& app, std::string uri, std::string_view from_window,
                         SchemeResponder respond) {
  // A deck with the network allowed may ask for another deck's address; its page would then
  // hold that deck's bytes, unreadable to its script but in its process.
  const auto url = parse_url(uri);
  if (!url || from_window != deck_label(url->host)) return respond(SchemeResponse{});
  try {
    std::thread([app = app.handle(), uri = std::move(uri), respond = std::move(respond)] {
      SchemeResponse response;
      try {
        response = serve_deck(*app, uri);
      } catch (const std::exception&) {
        // Out of memory, say: the page gets a 404 and the program goes on.
      }
      respond(std::move(response));
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace oxmira
