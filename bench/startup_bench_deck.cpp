/*
 * Writes an HTML slide deck of an exact byte size for start-up benchmarks. head() emits the page
 * top with a JSON manifest holding one id per slide. slide() emits a section whose image is a
 * generated PNG inlined as a base64 data URI, and a fixed script steps through the slides with the
 * keyboard. write_startup_deck fits as many slides as the widest possible slide allows, then fills
 * the bytes left with dots inside an HTML comment before the closing tags.
 */
#include "startup_bench_deck.hpp"

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "noise_png.hpp"

namespace oxmira::bench {
namespace {

// The picture's pixel size; slide() shows it at twice this, 512 by 384.
constexpr std::uint32_t picture_width = 256;
constexpr std::uint32_t picture_height = 192;

// Base64 with '=' padding; the reserve is the exact output length, e.g. 5 bytes give (5 + 2) / 3 *
// 4 = 8 characters.
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const auto group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                       static_cast<unsigned char>(bytes[at + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(group >> shift) & 63];
  }
  // One leftover byte yields two characters and '==', two leftover bytes yield three characters
  // and '='.
  if (const auto left = bytes.size() - at; left > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
    if (left == 2)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += left == 2 ? alphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The first slide carries is-current so the style shows it before any key is pressed; the
// picture's seed depends on the index.
std::string slide(std::size_t index) {
  const auto picture = base64(noise_png(picture_width, picture_height, 0x9E3779B9u * (index + 1)));
  return fmt::format(
      "<section class=\"slide{}\"><h1>Slide {}</h1>"
      "<img alt=\"Picture {}\" width=\"512\" height=\"384\" src=\"data:image/png;base64,{}\">"
      "</section>\n",
      index == 0 ? " is-current" : "", index + 1, index + 1, picture);
}

// With zero slides the manifest's array is empty, which is how write_startup_deck measures the
// fixed part; doubled braces are fmt's escape for literal ones.
std::string head(std::size_t slides) {
  std::string ids;
  for (std::size_t i = 0; i < slides; ++i)
    ids += fmt::format("{}{{\"id\":\"s{}\"}}", i == 0 ? "" : ",", i + 1);
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Start-up deck</title>\n"
      "<script type=\"application/json\" id=\"oxmira-manifest\">\n"
      "{{\"title\": \"Start-up deck\", \"kind\": \"deck\", \"slides\": [{}]}}\n</script>\n"
      "<style>\n"
      "  html, body {{ margin: 0; height: 100%; background: #0e0e11; color: #eceef3;\n"
      "    font: 22px/1.5 sans-serif; }}\n"
      "  .slide {{ position: absolute; inset: 0; display: none; flex-direction: column;\n"
      "    align-items: center; justify-content: center; }}\n"
      "  .slide.is-current {{ display: flex; }}\n"
      "</style>\n</head>\n<body>\n",
      ids);
}

constexpr std::string_view script = R"(<script>
  const slides = [...document.querySelectorAll('.slide')];
  let current = 0;
  addEventListener('keydown', (event) => {
    const step = event.key === 'ArrowRight' || event.key === ' ' ? 1
               : event.key === 'ArrowLeft' ? -1 : 0;
    if (!step) return;
    slides[current].classList.remove('is-current');
    current = Math.min(slides.length - 1, Math.max(0, current + step));
    slides[current].classList.add('is-current');
  });
</script>
)";
constexpr std::string_view tail = "</body>\n</html>\n";
constexpr std::string_view padding_open = "<!-- ";
constexpr std::string_view padding_close = " -->\n";

}  // namespace

// Index 999999 prints the seven-digit number 1000000, so no slide or manifest entry of a deck up
// to a million slides is longer than this estimate.
void write_startup_deck(const std::filesystem::path& path, std::size_t bytes) {
  // Every slide has the same picture size; the manifest entry and the index grow a little.
  const auto widest_slide =
      slide(999'999).size() + fmt::format(",{{\"id\":\"s{}\"}}", 999'999).size();
  const auto fixed =
      head(0).size() + script.size() + tail.size() + padding_open.size() + padding_close.size();
  if (bytes < fixed + widest_slide)
    throw std::invalid_argument("a deck needs room for at least one slide");
  // Floor division: room for 10 widest slides plus 3 spare bytes gives 10 slides, and the spare
  // bytes go to the padding.
  const auto slides = (bytes - fixed) / widest_slide;

  std::string body;
  for (std::size_t i = 0; i < slides; ++i) body += slide(i);
  const auto top = head(slides);
  // Real slides are no wider than the estimate, so used never exceeds bytes and the dots bring the
  // file to exactly bytes.
  const auto used = top.size() + body.size() + script.size() + tail.size() + padding_open.size() +
                    padding_close.size();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << top << body << script << padding_open << std::string(bytes - used, '.') << padding_close
      << tail;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace oxmira::bench
