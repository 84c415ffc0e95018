/*
 * Tests file_body_stream_new, a GInputStream over a FileBody made of a descriptor and a length
 * fixed in advance, which also calls an end callback. drain reads the stream in 5000-byte pieces,
 * either with blocking reads or with asynchronous reads on a main context of the test's own. The
 * first test changes the file after the stream is made and expects the given length, cut short
 * only where the file shrank. The second checks that the callback runs exactly once when the
 * reader closes the stream, drops it or gets an error.
 */
#include "platform/gtk/file_stream.hpp"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "temp_dir.hpp"
#include "util/unique_fd.hpp"

namespace oxmira::gtk {
namespace {

// Everything the stream gives, read into `body` in small pieces until it ends: `asynchronously` as
// WebKit does, on a loop of the test's own, or else blocking.
void drain(GInputStream* stream, bool asynchronously, std::string& body) {
  // Holds what the asynchronous callbacks share. arrived starts the next read until one returns 0
  // or an error, then stops the loop.
  struct Reading {
    GInputStream* stream;
    std::string& body;
    char piece[5000];  // a mebibyte is no whole number of pieces
    GMainLoop* loop;
    static void next(Reading* reading) {
      g_input_stream_read_async(reading->stream, reading->piece, sizeof reading->piece,
                                G_PRIORITY_DEFAULT, nullptr, arrived, reading);
    }
    static void arrived(GObject* stream, GAsyncResult* result, gpointer data) {
      auto* reading = static_cast<Reading*>(data);
      GError* raw_error = nullptr;
      const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &raw_error);
      const ErrorPtr error(raw_error);
      EXPECT_EQ(error, nullptr) << (error ? error->message : "");
      // got is 0 at the end and −1 on an error; either one stops the loop, so a failed read cannot
      // hang the test.
      if (got <= 0) return g_main_loop_quit(reading->loop);
      reading->body.append(reading->piece, static_cast<std::size_t>(got));
      next(reading);
    }
  };
  // loop stays null on the blocking path, which returns before it is ever used.
  Reading reading{stream, body, {}, nullptr};
  if (!asynchronously) {
    for (;;) {
      GError* raw_error = nullptr;
      const gssize got =
          g_input_stream_read(stream, reading.piece, sizeof reading.piece, nullptr, &raw_error);
      const ErrorPtr error(raw_error);
      EXPECT_EQ(error, nullptr) << (error ? error->message : "");
      if (got <= 0) return;
      reading.body.append(reading.piece, static_cast<std::size_t>(got));
    }
  }
  const std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> context(
      g_main_context_new(), g_main_context_unref);
  // The context must be the thread default before read_async is called, so that arrived is
  // dispatched by this loop and not by the global one.
  g_main_context_push_thread_default(context.get());
  const std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(
      g_main_loop_new(context.get(), FALSE), g_main_loop_unref);
  reading.loop = loop.get();
  Reading::next(&reading);
  g_main_loop_run(loop.get());
  // Popping restores the previous default context after the loop has quit.
  g_main_context_pop_thread_default(context.get());
}

TEST(FileBodyStream, GivesTheLengthAtTheRequestWhateverHappensToTheFileMeanwhile) {
  std::string long_body;  // over two mebibytes, each byte telling where it stands
  // 5u << 19 is 2.5 MiB of decimal numbers separated by spaces, so a byte that is lost or repeated
  // changes the text.
  for (int i = 0; long_body.size() < (5u << 19); ++i) long_body += std::to_string(i) + ' ';
  const std::string first = "<p>first</p>";
  const struct {
    const char* what;
    std::string content;
    std::function<void(const std::filesystem::path&)> change;
    std::string body;
  } cases[] = {
      {"unchanged", first, [](const auto&) {}, first},
      {"grown", first,
       [](const auto& file) { std::ofstream(file, std::ios::app) << std::string(1 << 20, 'x'); },
       first},
      {"shrunk", first, [](const auto& file) { std::filesystem::resize_file(file, 3); }, "<p>"},
      {"deleted", first, [](const auto& file) { std::filesystem::remove(file); }, first},
      {"longer than the buffer", long_body, [](const auto&) {}, long_body},
      {"shrunk after the first mebibyte", long_body,
       [](const auto& file) { std::filesystem::resize_file(file, (1 << 20) + 7); },
       long_body.substr(0, (1 << 20) + 7)},
  };
  const test::TempDir dir;
  for (const auto& each : cases) {
    for (const bool asynchronously : {false, true}) {
      const std::string how =
          std::string(each.what) + (asynchronously ? ", read asynchronously" : "");
      // The file is written again for every case and read mode, because earlier changes shrank or
      // removed it.
      const auto file = dir.write("deck.html", each.content);
      UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_GE(fd.get(), 0);
      std::string body;
      int ends = 0;
      std::size_t read_at_end = 0;
      {
        const auto stream = GObjectPtr<GInputStream>::adopt(
            file_body_stream_new(FileBody{std::move(fd), each.content.size()}, [&] {
              ++ends;
              // Records how much had been read when the end was reported, to prove that it came
              // after the last byte.
              read_at_end = body.size();
            }));
        // The file changes after the stream exists but before any byte is read.
        each.change(file);
        // The stream is released when this block ends, before `ends` is checked, so a second call
        // made on destruction would be caught.
        drain(stream.get(), asynchronously, body);
      }
      EXPECT_EQ(body, each.body) << how;
      // Told once, when the reader had the end: not before the last byte, nor again when the
      // stream goes.
      EXPECT_EQ(ends, 1) << how;
      EXPECT_EQ(read_at_end, each.body.size()) << how;
    }
  }
}

TEST(FileBodyStream, TellsItsOwnerOnceWhenTheReaderGivesUp) {
  const test::TempDir dir;
  const auto file = dir.write("deck.html", std::string(3u << 20, 'x'));
  const struct {
    const char* what;
    int flags;  // how the file is opened
    std::function<void(GInputStream*)> give_up;
  } cases[] = {
      {"closed half-way", O_RDONLY,
       [](GInputStream* stream) {
         char piece[8192];
         // Reads 8192 bytes of the 3 MiB so that the stream is left with data still to come.
         ASSERT_EQ(g_input_stream_read(stream, piece, sizeof piece, nullptr, nullptr), 8192);
         ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
       }},
      {"dropped half-way", O_RDONLY,
       [](GInputStream* stream) {
         char piece[8192];
         ASSERT_EQ(g_input_stream_read(stream, piece, sizeof piece, nullptr, nullptr), 8192);
       }},
      {"unreadable", O_WRONLY,
       [](GInputStream* stream) {
         char piece[8192];
         GError* raw_error = nullptr;
         // A descriptor opened write-only makes the first read fail with −1 and an error set.
         EXPECT_EQ(g_input_stream_read(stream, piece, sizeof piece, nullptr, &raw_error), -1);
         const ErrorPtr error(raw_error);
         EXPECT_NE(error, nullptr);
       }},
  };
  for (const auto& each : cases) {
    UniqueFd fd(::open(file.c_str(), each.flags | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    int ends = 0;
    {
      const auto stream = GObjectPtr<GInputStream>::adopt(
          file_body_stream_new(FileBody{std::move(fd), 3u << 20}, [&] { ++ends; }));
      each.give_up(stream.get());
    }
    // Whether the stream was closed, dropped or failed, releasing it at the end of the block must
    // leave exactly one call.
    EXPECT_EQ(ends, 1) << each.what;
  }
}

}  // namespace
}  // namespace oxmira::gtk
