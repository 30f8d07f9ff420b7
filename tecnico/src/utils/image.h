#pragma once

#include <QImage>

#include <cstdint>
#include <span>

// An image of 8-bit RGBA pixels, rows packed without gaps (width x 4 bytes a row), copied out
// of the buffer. A null image, with a log line naming the step, when the sizes are not
// positive, the buffer is shorter than width x height x 4 bytes, or the image cannot be made.
QImage decodeImageFromPixels(std::span<const uint8_t> pixels, int width, int height);

// The same into `image`, whose memory is reused when it has that size and format and no other
// image shares it (a shared one is left as it is and replaced). False, with the log line, when
// decoding fails; `image` is then unchanged or null.
bool decodeImageFromPixelsInto(QImage& image, std::span<const uint8_t> pixels, int width, int height);
