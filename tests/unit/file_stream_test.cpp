#include "platform/gtk/file_stream.hpp"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "temp_dir.hpp"
#include "util/unique_fd.hpp"

namespace oxmira::gtk {
namespace {

// Everything the stream gives, read as WebKit does: in pieces until it ends.
std::string drain(GInputStream* stream) {
  std::string body;
  char piece[5];
  for (;;) {
    GError* raw_error = nullptr;
    const gssize got = g_input_stream_read(stream, piece, sizeof piece, nullptr, &raw_error);
    const ErrorPtr error(raw_error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (got <= 0) return body;
    body.append(piece, static_cast<std::size_t>(got));
  }
}

TEST(FileBodyStream, GivesTheLengthAtTheRequestWhateverHappensToTheFileMeanwhile) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    std::string body;
  } cases[] = {
      {"unchanged", [](const auto&) {}, "<p>first</p>"},
      {"grown",
       [](const auto& file) { std::ofstream(file, std::ios::app) << std::string(1 << 20, 'x'); },
       "<p>first</p>"},
      {"shrunk", [](const auto& file) { std::filesystem::resize_file(file, 3); }, "<p>"},
      {"deleted", [](const auto& file) { std::filesystem::remove(file); }, "<p>first</p>"},
  };
  const test::TempDir dir;
  for (const auto& each : cases) {
    const auto file = dir.write("deck.html", "<p>first</p>");
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    const auto stream =
        GObjectPtr<GInputStream>::adopt(file_body_stream_new(FileBody{std::move(fd), 12}));
    each.change(file);
    EXPECT_EQ(drain(stream.get()), each.body) << each.what;
  }
}

}  // namespace
}  // namespace oxmira::gtk
