#include "library/recents.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>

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
