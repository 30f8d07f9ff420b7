/*
 * Paints synthetic frames for simulated displays and keeps a process-wide count of frame-buffer
 * bytes, which FrameAllocator raises and lowers as buffers are allocated and freed.
 * renderNextFrame applies a waiting size change, repaints either the whole gradient or only the
 * strip under the previous bar, draws the moved bar and stamps the frame counter into the first
 * pixel. A rendered frame stays pending until the caller clears the flag, and no render touches it
 * meanwhile. frameCounter reads the stamp back, and arrowCursor draws a separate cursor shape.
 */
#include "session/frames.h"

#include <algorithm>

namespace dz::sim {

// The single definition of the counter that FrameAllocator adjusts on every allocate and
// deallocate.
std::atomic<uint64_t> detail::frameBytes{0};

uint64_t liveFrameBytes()
{
    return detail::frameBytes.load();
}

namespace {

constexpr int kBarWidth = 4;

// Paints columns [fromX, toX) of every row. With width 5, x = 4 gives 4*255/4 = 255 and x = 2
// gives 127; a height of 1 keeps the vertical term at 0. The camera red is 200 - 70 * (camera %
// 3): camera 0 gives 200, 1 gives 130, 2 gives 60, and 3 gives 200 again.
void paintBackground(DisplayFrame& f, int fromX, int toX)
{
    const int w = f.width;
    const int h = f.height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f.pixels.data() + size_t(y) * size_t(w) * 4;
        const auto down = uint8_t(h > 1 ? y * 255 / (h - 1) : 0);
        for (int x = fromX; x < toX; ++x) {
            uint8_t* p = row + size_t(x) * 4;
            const auto across = uint8_t(w > 1 ? x * 255 / (w - 1) : 0);
            if (f.camera < 0) {
                p[0] = across;
                p[1] = down;
                p[2] = 96;
            } else {
                p[0] = uint8_t(200 - 70 * (f.camera % 3));
                p[1] = across;
                p[2] = down;
            }
            p[3] = 255;
        }
    }
}

// Sets all four bytes, alpha included, to 255 over columns [column, column + 4), clipped at the
// right edge: with width 10 and column 8 only columns 8 and 9 turn white.
void paintBar(DisplayFrame& f, int column)
{
    const int to = std::min(column + kBarWidth, f.width);
    for (int y = 0; y < f.height; ++y) {
        uint8_t* row = f.pixels.data() + size_t(y) * size_t(f.width) * 4;
        std::fill(row + size_t(column) * 4, row + size_t(to) * 4, uint8_t(255));
    }
}

} // namespace

// The size change waits here until the pending frame is released, so a reader's bytes never move
// under it. A reallocated buffer is all zeros, so it forces a full repaint; otherwise only the old
// bar's strip is repainted, because the rest still holds the gradient. Even with size 0 the
// counter advances and the frame turns pending.
bool renderNextFrame(DisplayFrame& f)
{
    if (f.pending) {
        return false;
    }
    if (f.nextSize) {
        f.width = f.nextSize->first;
        f.height = f.nextSize->second;
        f.nextSize.reset();
    }
    const size_t size = size_t(f.width) * size_t(f.height) * 4;
    if (f.pixels.size() != size) {
        f.pixels.assign(size, 0);
        f.refresh = true;
    }
    ++f.counter;
    if (size != 0) {
        if (f.refresh || f.barColumn < 0) {
            paintBackground(f, 0, f.width);
        } else {
            paintBackground(f, f.barColumn, std::min(f.barColumn + kBarWidth, f.width));
        }
        // The bar advances 8 columns per frame and wraps: with width 100, counter 13 puts it at
        // 104 % 100 = 4. The size check above keeps width from being 0 here.
        f.barColumn = int((f.counter * 8) % uint32_t(f.width));
        paintBar(f, f.barColumn);
        for (int i = 0; i < 4; ++i) {
            // Overwrites the first pixel with the counter, least significant byte first: counter
            // 258 gives 2, 1, 0, 0.
            f.pixels[size_t(i)] = uint8_t(f.counter >> (8 * i));
        }
    }
    f.refresh = false;
    f.pending = true;
    ++f.announced;
    return true;
}

// Inverse of the stamp in renderNextFrame: bytes 2, 1, 0, 0 give 258.
uint32_t frameCounter(const uint8_t* pixels)
{
    return uint32_t(pixels[0]) | uint32_t(pixels[1]) << 8 | uint32_t(pixels[2]) << 16 | uint32_t(pixels[3]) << 24;
}

// Row y is filled from x = 0 to reach = min(y * width / height, width - 1); for 32 by 32, row 0
// has one pixel, row 16 reaches x = 16 and row 31 the full width. Pixels past reach stay all zero,
// which is transparent.
std::vector<uint8_t> arrowCursor(int width, int height)
{
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y) {
        // A left-leaning triangle: black outline, white inside, transparent elsewhere.
        const int reach = std::min(y * width / std::max(height, 1), width - 1);
        for (int x = 0; x <= reach; ++x) {
            uint8_t* p = out.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const bool edge = x == 0 || x == reach || y == height - 1;
            const uint8_t c = edge ? 0 : 255;
            p[0] = c;
            p[1] = c;
            p[2] = c;
            p[3] = 255;
        }
    }
    return out;
}

} // namespace dz::sim
