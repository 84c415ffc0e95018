#include "decks/deck_info.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "decks/manifest.hpp"
#include "util/utf8.hpp"

namespace oxmira {
namespace {

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;  // nothing: no extension at all
};

// A name whose only "." is its first character has no extension; "Talk." has an empty one.
NameParts split_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

constexpr std::string_view manifest_marker = R"(id="oxmira-manifest">)";
constexpr std::string_view script_end = "</script>";
constexpr std::string_view title_open = "<title>";
constexpr std::string_view title_close = "</title>";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Finds `needle` in a text that arrives in pieces. `carry` holds the end of the earlier pieces
// that could still start a match. The offset in `piece` just past the match, or npos.
std::size_t find_across(std::string& carry, std::string_view piece, std::string_view needle) {
  const auto keep = needle.size() - 1;
  if (!carry.empty()) {
    const std::string joint = carry + std::string(piece.substr(0, keep));
    if (const auto at = joint.find(needle); at != std::string::npos) {
      const auto past = at + needle.size() - carry.size();
      carry.clear();
      return past;
    }
  }
  // glibc's memmem skips ahead far faster than a search for the needle's first character.
  if (const auto* at = static_cast<const char*>(
          ::memmem(piece.data(), piece.size(), needle.data(), needle.size()))) {
    carry.clear();
    return static_cast<std::size_t>(at - piece.data()) + needle.size();
  }
  if (piece.size() >= keep) {
    carry.assign(piece.substr(piece.size() - keep));
  } else {
    carry.append(piece);
    carry.erase(0, carry.size() - std::min(carry.size(), keep));
  }
  return std::string_view::npos;
}

// The length in bytes of a Unicode White_Space character at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2) {
    const auto d = static_cast<unsigned char>(s[1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    const auto d = static_cast<unsigned char>(s[1]);
    const auto e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;  // U+1680
    if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF))
      return 3;                                         // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;  // U+3000
  }
  return 0;
}

// The length in bytes of a White_Space character that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const auto tail = s.substr(s.size() - n);
    if (leading_space(tail) == n) return n;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  while (const auto n = leading_space(s)) s.remove_prefix(n);
  while (const auto n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

// Whether `s`, at the end of what has arrived, may be the start of a white space character cut
// by the end of a piece.
bool may_be_cut_space(std::string_view s) {
  if (s.empty() || s.size() > 2) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  return (c == 0xC2 && s.size() == 1) || (c >= 0xE1 && c <= 0xE3);
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text between the first "<title>" and the first "</title>" after it, fed in pieces, without
// the white space around it. Only what can be shown is held, however long the element.
class TitleFinder {
 public:
  bool done() const { return state_ == State::found; }

  // Cut to the shown length, it is what the whole text, trimmed and cut, would be.
  std::string text() const {
    if (more_) return head_;
    return std::string(trim_white_space(head_));
  }

  void feed(std::string_view piece) {
    while (!piece.empty() && state_ != State::found) {
      if (state_ == State::open) {
        const auto past = find_across(carry_, piece, title_open);
        if (past == std::string_view::npos) return;
        state_ = State::close;
        piece.remove_prefix(past);
        continue;
      }
      // The end of each piece waits until it is known not to begin "</title>".
      unread_.append(piece);
      if (const auto at = unread_.find(title_close); at != std::string::npos) {
        take(std::string_view(unread_).substr(0, at), true);
        state_ = State::found;
        unread_.clear();
        return;
      }
      const auto settled = unread_.size() - std::min(unread_.size(), title_close.size() - 1);
      take(std::string_view(unread_).substr(0, settled), false);
      unread_.erase(0, settled);
      return;
    }
  }

 private:
  static constexpr std::size_t kept = max_shown_text_bytes + 8;

  // Text of the element, in order; `last` when no more follows.
  void take(std::string_view bytes, bool last) {
    if (more_) return;
    std::string joined;
    if (!cut_.empty()) {
      joined = cut_ + std::string(bytes);
      bytes = joined;
      cut_.clear();
    }
    if (head_.empty() && !skip_space(bytes, last)) return;
    if (head_.size() < kept) {
      const auto n = std::min(bytes.size(), kept - head_.size());
      head_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
    // Whole characters in the head; past it, only whether any text other than white space
    // follows matters.
    while (!bytes.empty() && is_continuation(bytes.front()) && head_.size() < kept + 3) {
      head_ += bytes.front();
      bytes.remove_prefix(1);
    }
    if (skip_space(bytes, last)) more_ = true;
  }

  // Drops the white space at the start of `bytes`; true when other text follows it.
  bool skip_space(std::string_view& bytes, bool last) {
    while (const auto n = leading_space(bytes)) bytes.remove_prefix(n);
    if (!last && may_be_cut_space(bytes)) {
      cut_ = bytes;
      return false;
    }
    return !bytes.empty();
  }

  enum class State { open, close, found };
  State state_ = State::open;
  std::string carry_;
  std::string unread_;  // not yet known to be text of the element
  std::string cut_;     // a character cut by a piece's end
  std::string head_;    // from the first character that is not white space, bounded
  bool more_ = false;   // text other than white space follows the head
};

// One pass over a deck's bytes: the first manifest marker, the manifest behind it (parsed as
// it streams in), and the title element, which is read along until the manifest proves usable.
class DeckScanner {
 public:
  explicit DeckScanner(const DeckSource& source)
      : source_(source), buffer_(std::make_unique_for_overwrite<char[]>(chunk + lookahead)) {}

  // The manifest, when there is a usable one.
  std::optional<ManifestReader> manifest() {
    if (!find_marker()) return std::nullopt;
    return read_manifest();
  }

  // The title element's text; nothing when it has none.
  std::optional<std::string> title() {
    do {
      begin_ = end_;
    } while (refill() && !title_.done());
    if (!title_.done()) return std::nullopt;
    return title_.text();
  }

 private:
  static constexpr std::size_t chunk = 256 * 1024;
  static constexpr std::size_t lookahead = 16;

  // The end of the manifest: its closing tag, a NUL (never JSON) or the end of the bytes.
  enum class Stop { none, script, nul, end };

  // The manifest's bytes, as the JSON parser pulls them.
  class Bytes {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Bytes() = default;
    explicit Bytes(DeckScanner* scanner) : scanner_(scanner) {}
    reference operator*() const { return scanner_->buffer_[scanner_->begin_]; }
    Bytes& operator++() {
      ++scanner_->begin_;
      return *this;
    }
    Bytes operator++(int) {
      auto before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Bytes& other) const { return at_end() == other.at_end(); }

   private:
    bool at_end() const { return !scanner_ || scanner_->manifest_stop() != Stop::none; }
    DeckScanner* scanner_ = nullptr;
  };

  std::string_view window() const { return {buffer_.get() + begin_, end_ - begin_}; }

  // Hands the bytes read past to the title search, keeps the unread ones and reads more
  // behind them. False when nothing more came.
  bool refill() {
    if (!title_.done()) title_.feed({buffer_.get() + seen_, begin_ - seen_});
    const auto kept = end_ - begin_;
    std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    begin_ = seen_ = 0;
    end_ = kept;
    if (ended_) return false;
    const auto got = source_(std::span(buffer_.get() + end_, chunk));
    if (got == 0) ended_ = true;
    end_ += got;
    return got > 0;
  }

  bool find_marker() {
    for (;;) {
      const auto past = find_across(marker_carry_, window(), manifest_marker);
      if (past != std::string_view::npos) {
        begin_ += past;
        return true;
      }
      begin_ = end_;
      if (!refill()) return false;
    }
  }

  // Makes sure `n` bytes (or all that are left) are in the window.
  void look_ahead(std::size_t n) {
    while (end_ - begin_ < n && !ended_) refill();
  }

  Stop manifest_stop() {
    if (begin_ == end_) look_ahead(1);
    if (begin_ == end_) return Stop::end;
    const char c = buffer_[begin_];
    if (c == '\0') return Stop::nul;
    if (c != '<') return Stop::none;
    look_ahead(script_end.size());
    return window().starts_with(script_end) ? Stop::script : Stop::none;
  }

  std::optional<ManifestReader> read_manifest() {
    look_ahead(byte_order_mark.size());
    if (window().starts_with(byte_order_mark)) return std::nullopt;
    ManifestReader reader;
    const bool parsed = nlohmann::json::sax_parse(Bytes(this), Bytes(), &reader,
                                                  nlohmann::json::input_format_t::json, true);
    if (!parsed || manifest_stop() != Stop::script) return std::nullopt;
    return reader;
  }

  const DeckSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t seen_ = 0;  // where the title search has read up to
  bool ended_ = false;
  std::string marker_carry_;
  TitleFinder title_;
};

// A deck's title and kind go into window titles, the library's file and its page; one of
// megabytes would break the first (X refuses it) and push the library's file past what it reads.
void clip_shown_text(std::string& text) {
  if (text.size() <= max_shown_text_bytes) return;
  text.resize(valid_utf8_prefix(std::string_view(text).substr(0, max_shown_text_bytes)));
  text += "\u2026";
}

}  // namespace

std::string file_stem_bytes(const std::filesystem::path& path) {
  return split_name(path).stem;
}

std::optional<std::string> deck_extension(const std::filesystem::path& path) {
  auto ext = split_name(path).extension;
  if (!ext || ext->empty() || !is_valid_utf8(*ext)) return std::nullopt;
  for (char& c : *ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (*ext == "oxmira" || *ext == "html" || *ext == "htm") return ext;
  return std::nullopt;
}

bool has_deck_extension(const std::filesystem::path& path) {
  return deck_extension(path).has_value();
}

DeckInfo inspect_deck(const DeckSource& source, const std::filesystem::path& path) {
  std::string fallback = file_stem_bytes(path);
  if (fallback.empty() || !is_valid_utf8(fallback)) fallback = "Untitled";

  DeckScanner scanner(source);
  DeckInfo info{fallback, "html", 0, 0};
  if (auto manifest = scanner.manifest()) {
    info = {fallback, manifest->kind.value_or("page"), manifest->slides, manifest->external};
    if (manifest->title && !manifest->title->empty()) info.title = std::move(*manifest->title);
  } else if (auto title = scanner.title(); title && !title->empty()) {
    info.title = std::move(*title);
  }
  clip_shown_text(info.title);
  clip_shown_text(info.kind);
  return info;
}

DeckInfo inspect_deck(std::string_view text, const std::filesystem::path& path) {
  return inspect_deck(
      [&text](std::span<char> buffer) {
        const auto n = std::min(buffer.size(), text.size());
        std::memcpy(buffer.data(), text.data(), n);
        text.remove_prefix(n);
        return n;
      },
      path);
}

}  // namespace oxmira
