#include "util/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oxmira {
namespace {

// Length of the well-formed sequence starting at `p`, or 0 together with the length of the
// maximal ill-formed subpart in `bad` (at least 1).
std::size_t sequence_length(const unsigned char* p, const unsigned char* end, std::size_t& bad) {
  const unsigned char lead = p[0];
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (p + i >= end) break;
    const unsigned char c = p[i];
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) break;
  }
  if (i == need + 1) return need + 1;
  bad = i;
  return 0;
}

// Whether the 64 bytes at `p` are all ASCII. GCC leaves the portable form scalar, which made the
// check several times slower than the read it follows.
bool ascii_block(const unsigned char* p) {
#if defined(__SSE2__)
  const auto* v = reinterpret_cast<const __m128i*>(p);
  const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                   _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
  return _mm_movemask_epi8(any) == 0;
#else
  std::uint64_t words[8];
  std::memcpy(words, p, sizeof words);
  std::uint64_t any = 0;
  for (const auto word : words) any |= word;
  return (any & 0x8080808080808080ULL) == 0;
#endif
}

// The length a sequence led by `lead` has, or 0 when `lead` leads none.
std::size_t needed_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool Utf8Validator::feed(std::string_view bytes) {
  if (!valid_) return false;
  if (!pending_.empty()) {
    // Complete the sequence the last piece ended in.
    const auto need = needed_length(static_cast<unsigned char>(pending_[0]));
    const auto take = std::min(need - pending_.size(), bytes.size());
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() < need) return valid_ = is_valid_utf8_start(pending_);
    valid_ = is_valid_utf8(pending_);
    pending_.clear();
    if (!valid_) return false;
  }
  const auto good = valid_utf8_prefix(bytes);
  if (good == bytes.size()) return true;
  const auto rest = bytes.substr(good);
  if (rest.size() < needed_length(static_cast<unsigned char>(rest[0])) &&
      is_valid_utf8_start(rest)) {
    pending_.assign(rest);
    return true;
  }
  return valid_ = false;
}

bool is_valid_utf8_start(std::string_view text) {
  std::size_t bad = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // A sequence cut short by the end reads as bad exactly up to the end.
  return !text.empty() && needed_length(p[0]) > text.size() &&
         (sequence_length(p, p + text.size(), bad), bad == text.size());
}

std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = begin + text.size();
  while (p < end) {
    // ASCII runs dominate decks (base64 images): 64 bytes at a time, then eight.
    while (end - p >= 64 && ascii_block(p)) p += 64;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = sequence_length(p, end, bad);
    if (n == 0) return static_cast<std::size_t>(p - begin);
    p += n;
  }
  return text.size();
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t good = valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, good));
    bytes.remove_prefix(good);
    if (bytes.empty()) break;
    std::size_t bad = 1;
    sequence_length(reinterpret_cast<const unsigned char*>(bytes.data()),
                    reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size()), bad);
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(bad);
  }
  return out;
}

}  // namespace oxmira
