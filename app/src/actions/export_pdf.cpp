#include "actions/export_pdf.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "actions/network.hpp"
#include "app.hpp"
#include "decks/deck_info.hpp"
#include "system/log.hpp"
#include "util/catch_all.hpp"
#include "util/copy_file.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace oxmira {
namespace {

// Room for ".pdf" within the usual 255-byte limit of a file name.
constexpr std::size_t max_stem_bytes = 250;

struct DeckForExport {
  std::filesystem::path path;
  std::string title;
};

// A private file for the printer to write; the export then replaces the destination with it.
std::expected<std::filesystem::path, std::string> make_print_file() {
  // A TMPDIR that names no folder, or names one relative to wherever the program started, is
  // no reason to fail an export: the printer takes only a whole path.
  std::error_code unusable;
  auto folder = std::filesystem::temp_directory_path(unusable);
  if (unusable || !folder.is_absolute()) folder = "/tmp";
  std::string pattern = (folder / "oxmira-print-XXXXXX.pdf").string();
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  ::close(fd);
  return std::filesystem::path(pattern);
}

// WebKit reports a print as finished, without a failure, when the page went away in the middle
// of it; what it leaves then is no PDF, or half of one.
std::expected<void, std::string> check_whole_pdf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  std::string tail(32, '\0');
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(in.tellg());
  in.seekg(std::max<std::streamoff>(0, size - 32));
  in.read(tail.data(), 32);
  tail.resize(static_cast<std::size_t>(in.gcount()));
  if (head != "%PDF-" || tail.find("%%EOF") == std::string::npos)
    return std::unexpected(std::string("the page could not be printed"));
  return {};
}

void report(App& app, const std::expected<void, std::string>& done) {
  if (!done) error_dialog(app, fmt::format("Could not export: {}", done.error()));
}

}  // namespace

std::string pdf_default_name(std::string_view title, const std::filesystem::path& deck_path) {
  std::string stem;
  for (const char c : to_utf8_lossy(title)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/')
      stem += '-';
    else if (byte < 0x20 || byte == 0x7f)
      stem += ' ';
    else
      stem += c;
  }
  // No hidden files, no names of "." or "..", no stray white space at the ends.
  const auto first = stem.find_first_not_of(". ");
  stem = first == std::string::npos ? "" : stem.substr(first);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem.empty()) stem = deck_path.has_filename() ? file_stem_bytes(deck_path) : "";
  if (stem.empty() || !is_valid_utf8(stem)) stem = "deck";
  if (stem.size() > max_stem_bytes)
    stem.resize(valid_utf8_prefix(std::string_view(stem).substr(0, max_stem_bytes)));
  return stem + ".pdf";
}

void export_pdf(App& app) {
  const auto deck = focused_deck(app);
  if (!deck) {
    error_dialog(app, "Open a deck first, then choose Export as PDF.");
    return;
  }
  const auto found = app.state().decks.with([&](auto& decks) -> std::optional<DeckForExport> {
    const auto it = decks.find(deck->id);
    if (it == decks.end()) return std::nullopt;
    return DeckForExport{it->second.path, it->second.title};
  });
  if (!found) return;
  app.shell().show_save_dialog(
      SaveDialogSettings{.title = "Export a PDF of the deck",
                         .default_name = pdf_default_name(found->title, found->path),
                         .filters = {{"PDF", {"pdf"}}},
                         .folder = found->path.parent_path()},
      // Closing the last window meanwhile must not end the program before its message.
      [app = app.handle(), label = deck->label,
       running = app.shell().keep_running()](std::optional<std::string> chosen) {
        catch_all([&] { finish_export_pdf(*app, label, chosen); });
      });
}

void finish_export_pdf(App& app, const std::string& label,
                       const std::optional<std::string>& chosen) {
  if (!chosen) return;
  auto destination = file_url_to_path(*chosen);
  if (!destination) return;
  // The save dialog asks before replacing a file, but a deck's only copy is no file to lose.
  const auto deck = deck_id_of_label(label).and_then(
      [&](const std::string& id) { return open_deck_path(app.state(), id); });
  if (std::error_code ignored; deck && std::filesystem::equivalent(*destination, *deck, ignored))
    return report(app, std::unexpected(std::string("that file is the deck itself")));
  auto printed = make_print_file();
  if (!printed) return report(app, std::unexpected(printed.error()));
  app.shell().print_to_pdf(
      label, *printed,
      [app = app.handle(), from = *printed, to = std::move(*destination),
       running = app.shell().keep_running()](std::expected<void, std::string> done) {
        if (done) done = check_whole_pdf(from);
        if (done) done = copy_file_replacing(from, to);
        std::error_code ignored;
        std::filesystem::remove(from, ignored);
        report(*app, done);
      });
}

}  // namespace oxmira
