#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/shell.hpp"

namespace oxmira::test {

// A shell that records what the core asked of it. A test completes dialogs, fires window
// events through the core's handlers, and can make window creation fail.
class FakeShell final : public Shell {
 public:
  struct Message {
    MessageKind kind;
    std::string title;
    std::string text;
    int running_holds = 0;  // when it was shown
  };
  struct Window {
    std::variant<DeckWindowSettings, LibraryWindowSettings, PresenterWindowSettings> settings;
    std::string url;
    bool minimized = false;
    bool visible = true;
    bool allow_network = false;
    bool responsive = true;  // what page_responsive() answers (set_responsive)
    std::vector<std::string> navigations;
    std::vector<std::string> reloads;
    std::optional<WindowBar> bar;
    std::optional<std::string> title;  // set after the window was made
    // In order: "network on|off", "close presenters", "end process", "navigate <url>",
    // "present".
    std::vector<std::string> operations;
    int running_holds = 0;  // when it was made
  };
  struct Print {
    std::string label;
    std::filesystem::path file;
  };

  std::filesystem::path data_dir;
  std::filesystem::path log_dir;

  // Set to make the next window creations fail with this text.
  std::optional<std::string> window_error;
  std::optional<std::string> menu_error;
  // What web_sandbox_problem() answers.
  std::optional<std::string> sandbox_problem;

  std::expected<void, std::string> create_deck_window(DeckWindowSettings settings) override;
  std::expected<void, std::string> create_library_window(LibraryWindowSettings settings) override;
  bool window_exists(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  std::expected<void, std::string> show_window(const std::string& label) override;
  std::expected<void, std::string> unminimize_window(const std::string& label) override;
  std::expected<void, std::string> focus_window(const std::string& label) override;
  std::expected<bool, std::string> is_window_focused(const std::string& label) override;
  std::expected<void, std::string> navigate_window(const std::string& label,
                                                   const std::string& url) override;
  void set_window_network(const std::string& label, bool allowed) override;
  std::optional<std::string> window_url(const std::string& label) override;
  bool page_responsive(const std::string& label) override;
  // Silent, after its delay, when the window's page is not responsive then.
  void when_page_silent(const std::string& label, std::chrono::milliseconds wait,
                        std::function<void()> silent) override;
  std::expected<void, std::string> reload_window(const std::string& label,
                                                 const std::string& url) override;
  void set_window_bar(const std::string& label, std::optional<WindowBar> bar) override;
  void set_window_title(const std::string& label, const std::string& title) override;
  void print_to_pdf(const std::string& label, const std::filesystem::path& file,
                    PrintDone done) override;
  void present_window(const std::string& label) override;
  void close_presenter_windows(const std::string& deck_label) override;
  void end_web_process(const std::string& label, std::function<void()> then) override;
  void show_message(MessageKind kind, std::string title, std::string text) override;
  void show_open_dialog(OpenDialogSettings settings, OpenDialogDone done) override;
  void show_save_dialog(SaveDialogSettings settings, SaveDialogDone done) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override;
  void note_recent_document(const std::filesystem::path& path) override;
  std::expected<void, std::string> install_menu(const MenuBar& bar) override;
  std::expected<void, std::string> set_menu_checked(const std::string& id, bool checked) override;
  void emit_event(const std::string& name, const nlohmann::json& payload) override;
  std::optional<std::filesystem::path> app_data_dir() override;
  std::optional<std::filesystem::path> app_log_dir() override;
  std::optional<std::string> web_sandbox_problem() override { return sandbox_problem; }
  std::shared_ptr<void> keep_running() override;
  bool post(std::function<void()> task) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // Test side.
  void close_window(const std::string& label);  // forgets it; the test fires Destroyed itself
  void set_focused(const std::optional<std::string>& label);
  void minimize(const std::string& label);
  void set_responsive(const std::string& label, bool responsive);
  // Runs the tasks posted so far; returns how many ran.
  int run_posted();
  // Runs the delayed tasks posted so far, as if their time had come; returns how many ran.
  int run_delayed();
  std::vector<std::chrono::milliseconds> delays();
  // Completes the oldest print, on the calling thread: writes `pdf` to its file, or fails.
  void complete_print(std::expected<std::string, std::string> pdf);
  std::vector<Print> prints();
  // Completes the oldest open or save dialog, on the calling thread.
  void complete_open_dialog(std::optional<std::vector<std::string>> result);
  void complete_save_dialog(std::optional<std::string> result);

  // How many keep_running() tokens are alive now.
  int running_holds();

  // Snapshots of what was recorded.
  std::vector<Message> messages();
  std::vector<std::string> opened_urls();
  std::vector<std::filesystem::path> revealed();
  std::vector<std::filesystem::path> recent_documents();
  using Events = std::vector<std::pair<std::string, nlohmann::json>>;
  using Checks = std::map<std::string, bool>;
  Events events();
  std::optional<MenuBar> menu();
  Checks menu_checks();
  std::vector<OpenDialogSettings> open_dialogs();
  std::vector<SaveDialogSettings> save_dialogs();
  std::optional<Window> window(const std::string& label);
  std::vector<std::string> creation_order();
  std::vector<std::string> focus_requests();
  std::optional<std::string> focused();

 private:
  std::mutex mutex_;
  // Outlives the shell for tokens still held.
  std::shared_ptr<std::atomic<int>> running_holds_ = std::make_shared<std::atomic<int>>(0);
  std::map<std::string, Window> windows_;
  std::vector<std::string> creation_order_;
  std::vector<std::string> focus_requests_;
  std::optional<std::string> focused_;
  std::vector<Message> messages_;
  std::vector<std::string> opened_urls_;
  std::vector<std::filesystem::path> revealed_;
  std::vector<std::filesystem::path> recent_documents_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::optional<MenuBar> menu_;
  std::map<std::string, bool> menu_checks_;
  std::vector<OpenDialogSettings> open_dialogs_;
  std::vector<SaveDialogSettings> save_dialogs_;
  std::deque<OpenDialogDone> open_done_;
  std::deque<SaveDialogDone> save_done_;
  std::deque<std::function<void()>> posted_;
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed_;
  std::vector<Print> prints_;
  std::deque<PrintDone> print_done_;
};

}  // namespace oxmira::test
