#include "library/recents.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "util/clock.hpp"
#include "util/read_file.hpp"
#include "util/replace_file.hpp"
#include "util/utf8.hpp"

namespace oxmira {
namespace {

constexpr std::string_view file_name = "recents.json";
constexpr std::string_view backup_suffix = ".bak";

// Serialises every load-change-save of this process (recordings from the dialog's worker and
// the single-instance thread against forgets and recordings on the main thread). Never held
// while the event is broadcast, and the store takes no other lock while holding it.
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// ---------------------------------------------------------------------------------------------
// Reading.

// The SAX events of one strict pass over the file. Returning false ends the parse as invalid.
class RecentsReader {
 public:
  using json = nlohmann::json;

  RecentList list;
  bool complete = false;

  bool null() { return ignored_scalar(); }
  bool boolean(bool value) {
    if (!in_member()) return ignored_scalar();
    if (field_ != Field::exists) return field_ == Field::other;
    entry_.exists = value;
    return true;
  }
  // Negative integers (and "-0") arrive here; never a valid count.
  bool number_integer(json::number_integer_t) { return ignored_scalar(); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (!in_member()) return ignored_scalar();
    switch (field_) {
      case Field::slides:
        entry_.slides = value;
        return true;
      case Field::bytes:
        entry_.bytes = value;
        return true;
      case Field::opened_at:
        entry_.opened_at = value;
        return true;
      case Field::other:
        return true;
      default:
        return false;
    }
  }
  // A fraction, an exponent, or an integer too large for 64 bits.
  bool number_float(json::number_float_t, const json::string_t&) { return ignored_scalar(); }
  bool string(json::string_t& value) {
    if (!in_member()) return ignored_scalar();
    switch (field_) {
      case Field::path:
        entry_.path = std::move(value);
        return true;
      case Field::title:
        entry_.title = std::move(value);
        return true;
      case Field::kind:
        entry_.kind = std::move(value);
        return true;
      case Field::other:
        return true;
      default:
        return false;
    }
  }
  bool binary(json::binary_t&) { return false; }

  bool start_array(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 0 && !complete) return depth_ = 1, true;
    return start_ignored_value();
  }
  bool end_array() {
    if (skip_ > 0) return --skip_, true;
    if (depth_ != 1) return false;
    depth_ = 0;
    complete = true;
    return true;
  }
  bool start_object(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    if (depth_ == 1) {
      depth_ = 2;
      entry_ = RecentDeck{};
      seen_.clear();
      found_ = 0;
      return true;
    }
    return start_ignored_value();
  }
  bool key(json::string_t& name) {
    if (skip_ > 0) return true;
    if (depth_ != 2) return false;
    field_ = field_of(name);
    if (field_ != Field::other) found_ |= 1u << static_cast<unsigned>(field_);
    return seen_.insert(std::move(name)).second;  // false: named twice
  }
  bool end_object() {
    if (skip_ > 0) return --skip_, true;
    if (depth_ != 2) return false;
    if ((found_ & required) != required) return false;
    list.push_back(std::move(entry_));
    depth_ = 1;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Field : unsigned { path, title, kind, slides, bytes, opened_at, exists, other };
  static constexpr unsigned required = 0b0111111;  // all but `exists`

  static Field field_of(std::string_view name) {
    if (name == "path") return Field::path;
    if (name == "title") return Field::title;
    if (name == "kind") return Field::kind;
    if (name == "slides") return Field::slides;
    if (name == "bytes") return Field::bytes;
    if (name == "openedAt") return Field::opened_at;
    if (name == "exists") return Field::exists;
    return Field::other;
  }

  // A scalar value directly inside an entry object (not within an ignored member's value).
  bool in_member() const { return skip_ == 0 && depth_ == 2; }

  // A value no known member takes here: fine only as (or within) an ignored member's value.
  bool ignored_scalar() const {
    if (skip_ > 0) return true;
    return depth_ == 2 && field_ == Field::other;
  }

  // An array or object as a member's value: only an ignored member may hold one.
  bool start_ignored_value() {
    if (depth_ != 2 || field_ != Field::other) return false;
    skip_ = 1;
    return true;
  }

  int depth_ = 0;  // 0 outside the list, 1 inside it, 2 inside an entry
  int skip_ = 0;   // nesting inside an ignored member's value
  Field field_ = Field::other;
  unsigned found_ = 0;
  RecentDeck entry_;
  std::unordered_set<std::string> seen_;
};

// ---------------------------------------------------------------------------------------------
// Writing.

void broadcast_change(App& app) {
  app.shell().emit_event(recents_changed_event, nullptr);
}

// The file as read: its list, and whether it breaks the read rules (or is too large to read),
// so that the next save keeps it aside.
struct StoredList {
  RecentList list;
  bool broken = false;
};

StoredList read_store(const std::filesystem::path& file) {
  const auto text = read_regular_file(file, max_recents_file_size);
  if (!text) return {{}, text.error() == file_too_large};
  auto list = parse_recents(*text);
  if (!list) return {{}, true};
  return {std::move(*list), false};
}

// The write half of a save; the caller holds the store's lock and broadcasts afterwards. A
// broken file (a hand-edit gone wrong, a file that is not UTF-8, a huge one) is first renamed
// to recents.json.bak, which costs nothing whatever its size; only the last one is kept.
void write_recents_locked(const std::filesystem::path& file, const RecentList& list, bool broken) {
  const auto bytes = serialize_recents(list);
  if (!bytes) return;
  if (broken) {
    auto backup = file;
    backup += backup_suffix;
    std::error_code ignored;
    std::filesystem::rename(file, backup, ignored);
  }
  (void)replace_file(file, [&](int fd) -> std::expected<void, std::string> {
    if (write_all(fd, *bytes)) return {};
    return std::unexpected(std::string("write failed"));
  });
}

// Load, change and save under the store's lock, reading the file once.
void change_recents(App& app, const std::function<void(RecentList&)>& change) {
  {
    std::lock_guard lock(store_mutex());
    if (const auto file = recents_file(app)) {
      auto stored = read_store(*file);
      change(stored.list);
      write_recents_locked(*file, stored.list, stored.broken);
    }
  }
  broadcast_change(app);
}

std::uint64_t size_or_zero(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

std::optional<RecentList> parse_recents(std::string_view text) {
  if (!is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // nlohmann's lexer takes a NUL byte outside a string for the end of the input, so "[]\0x"
  // would pass; valid JSON holds no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  RecentsReader reader;
  try {
    // Strict: nothing but white space may follow the array. No comments.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, true, false))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!reader.complete) return std::nullopt;
  return std::move(reader.list);
}

nlohmann::ordered_json to_json(const RecentDeck& deck) {
  return nlohmann::ordered_json{{"path", deck.path},    {"title", deck.title},
                                {"kind", deck.kind},    {"slides", deck.slides},
                                {"bytes", deck.bytes},  {"openedAt", deck.opened_at},
                                {"exists", deck.exists}};
}

std::optional<std::string> serialize_recents(const RecentList& list) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& deck : list) array.push_back(to_json(deck));
  try {
    // Two-space indent, UTF-8 written as is, the solidus left alone; text that is not UTF-8
    // throws rather than being written.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::ordered_json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> recents_file(App& app) {
  const auto dir = app.shell().app_data_dir();
  if (!dir || dir->empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error || !std::filesystem::is_directory(*dir, error)) return std::nullopt;
  return *dir / file_name;
}

RecentList load_recents(App& app) {
  // No lock: a save replaces the file by a rename, so a reader sees the old or the new file.
  const auto file = recents_file(app);
  if (!file) return {};
  return read_store(*file).list;
}

void save_recents(App& app, const RecentList& list) {
  change_recents(app, [&](RecentList& stored) { stored = list; });
}

void record_open(App& app, const std::filesystem::path& canonical, const DeckInfo& info) {
  RecentDeck entry{.path = display_path(canonical),
                   .title = to_utf8_lossy(info.title),
                   .kind = to_utf8_lossy(info.kind),
                   .slides = info.slides,
                   .bytes = size_or_zero(canonical),
                   .opened_at = 0,
                   .exists = true};
  change_recents(app, [&](RecentList& list) {
    std::erase_if(list, [&](const RecentDeck& deck) { return deck.path == entry.path; });
    entry.opened_at = unix_seconds(std::chrono::system_clock::now());
    list.insert(list.begin(), std::move(entry));
    if (list.size() > max_recent_decks) list.resize(max_recent_decks);
  });
}

void forget_deck(App& app, const std::string& path) {
  change_recents(app, [&](RecentList& list) {
    std::erase_if(list, [&](const RecentDeck& deck) { return deck.path == path; });
  });
}

}  // namespace oxmira
