#include "platform/gtk/network_block_list.hpp"

#include <cstring>
#include <memory>
#include <string>

namespace oxmira::gtk {
namespace {

constexpr const char* network_block_rules = R"([
  {"trigger": {"url-filter": "^[hH][tT][tT][pP][sS]?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^[wW][sS][sS]?:"}, "action": {"type": "block"}}
])";

struct Loading {
  GObjectPtr<WebKitUserContentFilterStore> store;
  std::string id;
  std::function<void(ContentFilterPtr)> done;
  std::filesystem::path scratch;  // a store for this run alone, gone once the list is loaded
};

// WebKit aborts on a store whose path is not UTF-8, as a home folder's name may be. Such a user
// gets a private folder of this run instead, and the rules compiled at every start.
std::filesystem::path usable_store(const std::filesystem::path& wanted) {
  if (g_utf8_validate(wanted.c_str(), -1, nullptr)) return wanted;
  for (const auto& parent :
       {std::filesystem::path(g_get_tmp_dir()), std::filesystem::path("/tmp")}) {
    std::string pattern = (parent / "oxmira-filters-XXXXXX").string();
    if (g_utf8_validate(pattern.c_str(), -1, nullptr) && g_mkdtemp(pattern.data())) return pattern;
  }
  return {};
}

void on_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Loading> loading(static_cast<Loading*>(data));
  GError* raw = nullptr;
  ContentFilterPtr filter(webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw));
  const ErrorPtr error(raw);
  std::error_code ignored;  // the loaded list is mapped: its file may go
  if (!loading->scratch.empty()) std::filesystem::remove_all(loading->scratch, ignored);
  loading->done(std::move(filter));
}

void on_loaded(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Loading> loading(static_cast<Loading*>(data));
  GError* raw = nullptr;
  ContentFilterPtr filter(webkit_user_content_filter_store_load_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw));
  const ErrorPtr error(raw);
  if (filter) return loading->done(std::move(filter));
  // First start with these rules: compile them, and keep them for the next start.
  GBytes* rules = g_bytes_new_static(network_block_rules, std::strlen(network_block_rules));
  auto* next = loading.release();
  webkit_user_content_filter_store_save(next->store.get(), next->id.c_str(), rules, nullptr,
                                        on_compiled, next);
  g_bytes_unref(rules);
}

}  // namespace

void load_network_block_list(const std::filesystem::path& store_path,
                             std::function<void(ContentFilterPtr)> done) {
  const auto store = usable_store(store_path);
  if (store.empty()) return done(nullptr);
  auto scratch = store == store_path ? std::filesystem::path() : store;
  auto loading = std::make_unique<Loading>(
      Loading{GObjectPtr<WebKitUserContentFilterStore>::adopt(
                  webkit_user_content_filter_store_new(store.c_str())),
              "oxmira-block-network-" + std::to_string(g_str_hash(network_block_rules)),
              std::move(done), std::move(scratch)});
  auto* started = loading.release();
  webkit_user_content_filter_store_load(started->store.get(), started->id.c_str(), nullptr,
                                        on_loaded, started);
}

}  // namespace oxmira::gtk
