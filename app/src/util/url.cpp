#include "util/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <memory>

namespace oxmira {
namespace {

std::string range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

struct UriDeleter {
  void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string scheme(text.substr(0, colon));
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(scheme.front())) return std::nullopt;
  for (char& c : scheme) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // uriparser reads up to the first NUL; what follows must not pass unseen.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string owned(text);
  UriUriA uri{};
  const char* error_pos = nullptr;
  if (uriParseSingleUriA(&uri, owned.c_str(), &error_pos) != URI_SUCCESS) return std::nullopt;
  const std::unique_ptr<UriUriA, UriDeleter> guard(&uri);
  if (uri.scheme.first == nullptr) return std::nullopt;  // a relative reference
  ParsedUrl url;
  url.scheme = url_scheme(owned).value_or("");
  url.has_authority = uri.hostText.first != nullptr;
  url.host = range_text(uri.hostText);
  if (uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr) {
    // hostText excludes the brackets of an IP literal; keep them so the host reads as written.
    url.host = "[" + url.host + "]";
  }
  // The path as written, up to a query or fragment. uriparser points empty parts at a
  // buffer of its own, so the path is cut from the (already validated) text itself.
  std::string_view rest = std::string_view(owned).substr(url.scheme.size() + 1);
  if (url.has_authority && rest.starts_with("//")) {
    rest.remove_prefix(2);
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  }
  url.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  return url;
}

std::optional<std::filesystem::path> file_url_to_path(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || url->scheme != "file") return std::nullopt;
  if (!url->host.empty() && url->host != "localhost") return std::nullopt;
  if (!url->path.starts_with('/')) return std::nullopt;
  auto path = percent_decode(url->path);
  // A %00 would end the name where the system reads it: another file than the URL names.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(std::move(path));
}

}  // namespace oxmira
