#pragma once

#include <cstdint>
#include <string>

namespace oxmira::bench {

// A valid RGB PNG of pseudo-random pixels, stored without compression so its size follows
// from its dimensions: about width * height * 3 bytes.
std::string noise_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

}  // namespace oxmira::bench
