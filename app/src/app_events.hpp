#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace oxmira {

class App;

// The arguments that name existing regular files with a deck extension, in order. Relative
// ones are taken against `cwd`.
std::vector<std::filesystem::path> deck_paths_from_args(const std::vector<std::string>& args,
                                                        const std::filesystem::path& cwd);

// Routes the shell's run, window, menu, scheme and command events to the program.
class AppEvents final : public ShellHandlers {
 public:
  // `args` are the process arguments without the program name.
  AppEvents(std::shared_ptr<App> app, std::vector<std::string> args);

  std::expected<void, std::string> on_setup() override;
  void on_ready() override;
  void on_open_documents(const std::vector<std::string>& uris) override;
  void on_reopen(bool has_visible_windows) override;
  void on_second_instance(const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) override;
  void on_window_event(const std::string& label, const WindowEvent& event) override;
  void on_menu(const std::string& id) override;
  void on_deck_request(const std::string& uri, const std::string& from_window,
                       SchemeResponder respond) override;
  CommandReply on_command(const std::string& label, const std::string& name,
                          const nlohmann::json& args) override;

 private:
  std::shared_ptr<App> app_;
  std::vector<std::string> args_;
};

}  // namespace oxmira
