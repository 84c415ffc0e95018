/*
 * Builds a PNG entirely by hand. Xorshift bytes become scanlines, each led by a filter byte of 0,
 * and are wrapped in a zlib stream of stored deflate blocks. The result is framed in IHDR, IDAT
 * and IEND chunks, each carrying its length, type, data and a CRC over the type and data only. The
 * zlib stream ends with an Adler-32 of the raw scanlines.
 */
#include "noise_png.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace oxmira::bench {
namespace {

// Built at compile time: entry n is n after eight shift-and-xor steps, so crc32 handles a whole
// byte per table lookup.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) c = crc_table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  for (const unsigned char byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  out += typed;
  put_be32(out, crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string stored_zlib(std::string_view raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    // A 200000-byte raw buffer gives blocks of 65535, 65535, 65535 and 3395 bytes, and only the
    // last gets a first byte of 1. An empty buffer still gets one empty final block through the
    // do-while.
    const auto length = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + length == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    // A stored block's header holds the length in little-endian order, then its ones' complement.
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out.append(raw.substr(at, length));
    at += length;
  } while (at < raw.size());
  put_be32(out, adler32(raw));
  return out;
}

}  // namespace

std::string noise_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::string raw;
  // Each row takes one filter byte plus three bytes per pixel.
  raw.reserve(static_cast<std::size_t>(height) * (1 + width * 3));
  // The `| 1` keeps the state nonzero, because xorshift from zero stays zero forever.
  std::uint32_t state = seed | 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (std::uint32_t x = 0; x < width * 3; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      raw += static_cast<char>(state & 0xFF);
    }
  }
  std::string header;
  put_be32(header, width);
  put_be32(header, height);
  header += std::string_view("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", stored_zlib(raw));
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace oxmira::bench
