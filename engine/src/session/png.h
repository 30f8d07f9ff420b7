#pragma once

#include <cstdint>
#include <string>

namespace dz::sim {

// An RGBA image as a PNG file's bytes (uncompressed deflate blocks: screenshots of a simulated
// peer need no compression).
std::string encodePng(const uint8_t* rgba, int width, int height);

} // namespace dz::sim
