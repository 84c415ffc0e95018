/*
 * Answers Shell requests by recording them in memory, so a test can inspect and drive what the
 * core asked for. Each method takes mutex_, so the core may call it from any thread. Windows live
 * in a map keyed by label, and vectors keep messages, dialogs, prints, events and other requests
 * in order. Work the core hands over waits in queues until the test runs it with run_posted,
 * run_delayed or a complete_ method; this covers posted and delayed tasks and the dialog and print
 * callbacks. Those methods take the work out under the lock and call it after releasing the lock,
 * so callbacks may call back into the shell.
 */
#include "fake_shell.hpp"

#include <fstream>

namespace oxmira::test {

// Fails with window_error while that is set, recording nothing. The window notes how many
// keep_running tokens were alive when it was made.
std::expected<void, std::string> FakeShell::create_deck_window(DeckWindowSettings settings) {
  std::lock_guard lock(mutex_);
  if (window_error) return std::unexpected(*window_error);
  // Copied before settings is moved into the window below.
  const auto label = settings.label;
  Window window;
  window.running_holds = running_holds_->load();
  window.url = settings.url;
  window.allow_network = settings.allow_network;
  window.settings = std::move(settings);
  // A repeated label replaces the earlier window in the map, but creation_order_ gets the label a
  // second time.
  windows_[label] = std::move(window);
  creation_order_.push_back(label);
  return {};
}

std::expected<void, std::string> FakeShell::create_library_window(LibraryWindowSettings settings) {
  std::lock_guard lock(mutex_);
  if (window_error) return std::unexpected(*window_error);
  const auto label = settings.label;
  Window window;
  window.url = settings.page;
  window.settings = std::move(settings);
  windows_[label] = std::move(window);
  creation_order_.push_back(label);
  return {};
}

bool FakeShell::window_exists(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::vector<std::string> FakeShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  // Labels come out in the map's sorted order, not in creation order.
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

std::expected<void, std::string> FakeShell::show_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.visible = true;
  return {};
}

std::expected<void, std::string> FakeShell::unminimize_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.minimized = false;
  return {};
}

std::expected<void, std::string> FakeShell::focus_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Recorded before the check, so a request for an unknown label appears in focus_requests() even
  // though it returns an error.
  focus_requests_.push_back(label);
  if (!windows_.contains(label)) return std::unexpected("no window " + label);
  focused_ = label;
  return {};
}

std::expected<bool, std::string> FakeShell::is_window_focused(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(label)) return std::unexpected("no window " + label);
  return focused_ == label;
}

std::expected<void, std::string> FakeShell::navigate_window(const std::string& label,
                                                            const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.url = url;
  // Recorded both in navigations and as a "navigate <url>" operation, so a test can check its
  // order against the network and present steps.
  it->second.navigations.push_back(url);
  it->second.operations.push_back("navigate " + url);
  return {};
}

void FakeShell::set_window_network(const std::string& label, bool allowed) {
  std::lock_guard lock(mutex_);
  // Unknown labels are ignored without error, here and in the other void window setters.
  if (const auto it = windows_.find(label); it != windows_.end()) {
    it->second.allow_network = allowed;
    it->second.operations.push_back(allowed ? "network on" : "network off");
  }
}

void FakeShell::present_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(label); it != windows_.end())
    it->second.operations.push_back("present");
}

void FakeShell::close_presenter_windows(const std::string& deck_label) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(deck_label); it != windows_.end())
    it->second.operations.push_back("close presenters");
}

void FakeShell::end_web_process(const std::string& label, std::function<void()> then) {
  {
    // The lock is released before `then` runs, so the callback may call back into the shell
    // without blocking on the non-recursive mutex_.
    std::lock_guard lock(mutex_);
    if (const auto it = windows_.find(label); it != windows_.end())
      it->second.operations.push_back("end process");
  }
  then();
}

bool FakeShell::page_responsive(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  // A label with no window counts as responsive.
  return it == windows_.end() || it->second.responsive;
}

void FakeShell::when_page_silent(const std::string& label, std::chrono::milliseconds wait,
                                 std::function<void()> silent) {
  // The check runs only when the test calls run_delayed, and page_responsive is read at that time,
  // not now. For example, set_responsive(label, false) before run_delayed fires `silent`, while
  // closing the window first does not.
  post_after(wait, [this, label, silent = std::move(silent)] {
    if (!page_responsive(label)) silent();
  });
}

std::optional<std::string> FakeShell::window_url(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.url;
}

std::expected<void, std::string> FakeShell::reload_window(const std::string& label,
                                                          const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.url = url;
  // Unlike navigate_window, a reload records no operation.
  it->second.reloads.push_back(url);
  return {};
}

void FakeShell::set_window_title(const std::string& label, const std::string& title) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(label); it != windows_.end()) it->second.title = title;
}

void FakeShell::set_window_bar(const std::string& label, std::optional<WindowBar> bar) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(label); it != windows_.end()) it->second.bar = std::move(bar);
}

void FakeShell::print_to_pdf(const std::string& label, const std::filesystem::path& file,
                             PrintDone done) {
  std::lock_guard lock(mutex_);
  // The request and its callback are queued in step; complete_print depends on both growing
  // together.
  prints_.push_back({label, file});
  print_done_.push_back(std::move(done));
}

void FakeShell::show_message(MessageKind kind, std::string title, std::string text) {
  std::lock_guard lock(mutex_);
  messages_.push_back({kind, std::move(title), std::move(text), running_holds_->load()});
}

void FakeShell::show_open_dialog(OpenDialogSettings settings, OpenDialogDone done) {
  std::lock_guard lock(mutex_);
  open_dialogs_.push_back(std::move(settings));
  open_done_.push_back(std::move(done));
}

void FakeShell::show_save_dialog(SaveDialogSettings settings, SaveDialogDone done) {
  std::lock_guard lock(mutex_);
  save_dialogs_.push_back(std::move(settings));
  save_done_.push_back(std::move(done));
}

std::expected<void, std::string> FakeShell::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(url);
  return {};
}

std::expected<void, std::string> FakeShell::reveal_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  revealed_.push_back(path);
  return {};
}

void FakeShell::note_recent_document(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  recent_documents_.push_back(path);
}

std::expected<void, std::string> FakeShell::install_menu(const MenuBar& bar) {
  std::lock_guard lock(mutex_);
  // While menu_error is set, installation fails and the previous menu stays in place.
  if (menu_error) return std::unexpected(*menu_error);
  menu_ = bar;
  return {};
}

std::expected<void, std::string> FakeShell::set_menu_checked(const std::string& id, bool checked) {
  std::lock_guard lock(mutex_);
  // Accepts any id, even one not in the installed menu; a later call for the same id overwrites
  // it.
  menu_checks_[id] = checked;
  return {};
}

void FakeShell::emit_event(const std::string& name, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(name, payload);
}

std::optional<std::filesystem::path> FakeShell::app_data_dir() {
  // Left empty, data_dir yields nullopt.
  if (data_dir.empty()) return std::nullopt;
  return data_dir;
}

std::optional<std::filesystem::path> FakeShell::app_log_dir() {
  if (log_dir.empty()) return std::nullopt;
  return log_dir;
}

bool FakeShell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  return true;
}

bool FakeShell::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // The delay is kept only for delays() to report; run_delayed does not consult it.
  delayed_.emplace_back(delay, std::move(task));
  return true;
}

void FakeShell::close_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
  // Focus is cleared when the closed window held it.
  if (focused_ == label) focused_.reset();
}

void FakeShell::set_focused(const std::optional<std::string>& label) {
  std::lock_guard lock(mutex_);
  focused_ = label;
}

void FakeShell::minimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(label); it != windows_.end()) it->second.minimized = true;
}

void FakeShell::set_responsive(const std::string& label, bool responsive) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(label); it != windows_.end())
    it->second.responsive = responsive;
}

std::shared_ptr<void> FakeShell::keep_running() {
  ++*running_holds_;
  // The pointer owns nothing; its deleter decrements the counter when the last copy is dropped.
  // The deleter holds its own reference to the counter, so tokens that outlive the shell still
  // decrement a live counter.
  return std::shared_ptr<void>(nullptr, [holds = running_holds_](void*) { --*holds; });
}

int FakeShell::running_holds() {
  return running_holds_->load();
}

int FakeShell::run_posted() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Swapping takes the whole queue. Tasks posted by these tasks wait for the next call instead
    // of running now, and these tasks run without mutex_ held.
    tasks.swap(posted_);
  }
  for (auto& task : tasks) task();
  return static_cast<int>(tasks.size());
}

int FakeShell::run_delayed() {
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(delayed_);
  }
  // Tasks run in posting order, whatever their delays.
  for (auto& [delay, task] : tasks) task();
  return static_cast<int>(tasks.size());
}

std::vector<std::chrono::milliseconds> FakeShell::delays() {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> out;
  // Reads the pending delays without running or removing any.
  for (const auto& [delay, task] : delayed_) out.push_back(delay);
  return out;
}

void FakeShell::complete_print(std::expected<std::string, std::string> pdf) {
  PrintDone done;
  std::filesystem::path file;
  {
    std::lock_guard lock(mutex_);
    // Needs a pending print; prints complete oldest first.
    done = std::move(print_done_.front());
    print_done_.pop_front();
    // Finds the print matching the popped callback. With three prints pending, print_done_ holds 2
    // after the first pop, giving index 3 - 2 - 1 = 0. The next call gives 3 - 1 - 1 = 1.
    file = prints_.at(prints_.size() - print_done_.size() - 1).file;
  }
  // A failure is passed on and no file is written.
  if (!pdf) return done(std::unexpected(pdf.error()));
  // Written after the lock is released and before `done` reports success, so the callback can read
  // the file.
  std::ofstream(file, std::ios::binary) << *pdf;
  done({});
}

void FakeShell::complete_open_dialog(std::optional<std::vector<std::string>> result) {
  OpenDialogDone done;
  {
    std::lock_guard lock(mutex_);
    // Needs a pending dialog; open dialogs complete in the order they were shown, as save dialogs
    // do below.
    done = std::move(open_done_.front());
    open_done_.pop_front();
  }
  done(std::move(result));
}

void FakeShell::complete_save_dialog(std::optional<std::string> result) {
  SaveDialogDone done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(save_done_.front());
    save_done_.pop_front();
  }
  done(std::move(result));
}

// Each accessor returns a copy of the member taken under the lock, so a test can inspect it while
// the core keeps recording.
#define OXMIRA_SNAPSHOT(type, name, member) \
  type FakeShell::name() {                  \
    std::lock_guard lock(mutex_);           \
    return member;                          \
  }
OXMIRA_SNAPSHOT(std::vector<FakeShell::Message>, messages, messages_)
OXMIRA_SNAPSHOT(std::vector<std::string>, opened_urls, opened_urls_)
OXMIRA_SNAPSHOT(std::vector<std::filesystem::path>, revealed, revealed_)
OXMIRA_SNAPSHOT(std::vector<std::filesystem::path>, recent_documents, recent_documents_)
OXMIRA_SNAPSHOT(FakeShell::Events, events, events_)
OXMIRA_SNAPSHOT(std::optional<MenuBar>, menu, menu_)
OXMIRA_SNAPSHOT(FakeShell::Checks, menu_checks, menu_checks_)
OXMIRA_SNAPSHOT(std::vector<OpenDialogSettings>, open_dialogs, open_dialogs_)
OXMIRA_SNAPSHOT(std::vector<SaveDialogSettings>, save_dialogs, save_dialogs_)
OXMIRA_SNAPSHOT(std::vector<std::string>, creation_order, creation_order_)
OXMIRA_SNAPSHOT(std::vector<std::string>, focus_requests, focus_requests_)
OXMIRA_SNAPSHOT(std::vector<FakeShell::Print>, prints, prints_)
OXMIRA_SNAPSHOT(std::optional<std::string>, focused, focused_)
#undef OXMIRA_SNAPSHOT

std::optional<FakeShell::Window> FakeShell::window(const std::string& label) {
  // Returns a copy of the window, or nullopt when the label is unknown.
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

}  // namespace oxmira::test
