/*
 * Tests the file-reading helpers. read_regular_file refuses anything that is not a regular file,
 * or is larger than its byte limit, and reports the reason as a string. open_regular_file with
 * read_some reads in pieces from an advancing offset and stops at the size the file had when it
 * was opened. read_deck checks UTF-8 over the whole file while it inspects the start for a title,
 * and Utf8Validator accepts input in pieces of any size.
 */
#include "util/read_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "decks/deck_file.hpp"
#include "temp_dir.hpp"
#include "util/utf8.hpp"

namespace oxmira {
namespace {

// The file reports the requested size without holding data, so size limits can be tested at 1 TB
// without using disk space.
std::filesystem::path sparse_file(const test::TempDir& dir, const char* name, std::uintmax_t size) {
  const auto path = dir.write(name, "");
  std::filesystem::resize_file(path, size);  // claims the size, holds no blocks
  return path;
}

TEST(ReadFile, RefusesWhatItCannotHoldAndWhatIsNoFile) {
  test::TempDir dir;
  const auto fifo = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder.json");
  const struct {
    std::filesystem::path path;
    std::uint64_t limit;
    std::string error;  // empty: read
  } cases[] = {
      {sparse_file(dir, "tera.json", std::uintmax_t{1} << 40), std::uint64_t{16} << 20,
       "file too large"},
      {sparse_file(dir, "limit.json", 4096), 4096, ""},
      {sparse_file(dir, "over.json", 4097), 4096, "file too large"},
      {fifo, 4096, "not a regular file"},  // opening must not wait for a writer
      {"/dev/zero", 4096, "not a regular file"},
      {dir / "folder.json", 4096, "Is a directory"},
      {dir / "missing.json", 4096, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto read = read_regular_file(c.path, c.limit);
    // An empty expected error means the read must succeed.
    EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.path;
    if (read) {
      // A successful read returns exactly the file's size in bytes.
      EXPECT_EQ(read->size(), std::filesystem::file_size(c.path)) << c.path;
    }
  }
}

// The file holds ten bytes when it is opened; text appended afterwards is not returned, and a file
// truncated to four bytes after opening yields four bytes and then 0, not an error.
TEST(ReadFile, StopsAtTheSizeTheFileHadWhenOpened) {
  test::TempDir dir;
  const auto path = dir.write("grows.html", "0123456789");
  auto file = open_regular_file(path, 1 << 20);
  ASSERT_TRUE(file);
  std::ofstream(path, std::ios::app) << "written while read";
  char buffer[64];
  std::uint64_t offset = 0;
  // The 64-byte buffer is larger than the file, so one call returns everything available and the
  // next returns 0.
  EXPECT_EQ(read_some(*file, offset, buffer), 10u);
  EXPECT_EQ(read_some(*file, offset, buffer), 0u);

  auto shrinking = open_regular_file(path, 1 << 20);
  std::filesystem::resize_file(path, 4);
  offset = 0;
  EXPECT_EQ(read_some(*shrinking, offset, buffer), 4u);
  EXPECT_EQ(read_some(*shrinking, offset, buffer), 0u);
}

TEST(ReadDeck, ChecksUtf8AndInspectsInOnePass) {
  test::TempDir dir;
  // Past the inspection's early stop, a bad byte still makes the deck unreadable.
  const std::string manifest = R"(<script id="oxmira-manifest">{"title":"M"}</script>)";
  // The 600 KiB filler pushes the bad bytes well past the manifest at the start, where inspection
  // has already found the title.
  const std::string filler(600 * 1024, 'a');
  const struct {
    std::string name, content;
    std::string expected;  // the title, or the error
  } cases[] = {
      {"ok.html", manifest + filler, "M"},
      {"late.html", manifest + filler + "\xff", "the file is not UTF-8 text"},
      {"cut.html", manifest + filler + "\xE2\x82", "the file is not UTF-8 text"},
      {"split.html", filler.substr(0, 256 * 1024 - 1) + "\xE2\x82\xAC<title>E</title>", "E"},
  };
  for (const auto& c : cases) {
    const auto info = read_deck(dir.write(c.name, c.content));
    EXPECT_EQ(info ? info->title : info.error(), c.expected) << c.name;
  }
  // A sparse 1 TB deck is refused by size with "file too large".
  EXPECT_EQ(read_deck(sparse_file(dir, "tera.html", std::uintmax_t{1} << 40)).error(),
            "file too large");
}

// Every text is fed whole-string and in pieces of 1, 2, 3 and 5 bytes, so multi-byte sequences
// fall across piece boundaries. finish() must agree with is_valid_utf8 for valid text, stray bytes
// and a sequence cut off at the end alike.
TEST(Utf8Validator, AgreesWithTheWholeCheckWhateverThePieces) {
  const std::string texts[] = {
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "a\xFF"
      "b",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xE2\x82"
      "x",
      "end\xF0\x9F\x98",
      "\xF4\x90\x80\x80",
      std::string(100, 'x') + "\xC3\xA9",
  };
  for (const auto& text : texts) {
    for (const std::size_t piece : {1, 2, 3, 5}) {
      Utf8Validator validator;
      for (std::size_t at = 0; at < text.size(); at += piece)
        validator.feed(std::string_view(text).substr(at, piece));
      EXPECT_EQ(validator.finish(), is_valid_utf8(text)) << text << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace oxmira
