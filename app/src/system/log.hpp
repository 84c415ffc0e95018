#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace oxmira {

class App;

// Appends one record to oxmira.log in the app log folder. Never reports a failure.
void log_line(App& app, std::string_view message);

// The same, into `dir` at the time `now`; the pieces log_line is made of.
void append_log_record(const std::filesystem::path& dir, std::string_view message,
                       std::chrono::system_clock::time_point now);
std::string format_log_record(std::chrono::system_clock::time_point now, std::string_view message);

// Logs "error: " + message and shows a non-blocking error box titled "Oxmira".
void error_dialog(App& app, std::string message);

}  // namespace oxmira
