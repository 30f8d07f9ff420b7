#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace dz::sim {

// Bytes held by frame buffers in the whole process, for tests to see memory given back.
uint64_t liveFrameBytes();

namespace detail {
extern std::atomic<uint64_t> frameBytes;
} // namespace detail

// Counts what frame buffers hold.
template <typename T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        T* p = static_cast<T*>(::operator new(n * sizeof(T)));
        detail::frameBytes += n * sizeof(T);
        return p;
    }
    void deallocate(T* p, size_t n) noexcept
    {
        detail::frameBytes -= n * sizeof(T);
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const FrameAllocator<U>&) const noexcept
    {
        return true;
    }
};

using FramePixels = std::vector<uint8_t, FrameAllocator<uint8_t>>;

// The frame buffer of one remote display. A pending frame's bytes stay where they are, and
// unchanged, until the application releases them with session_next_rgba.
struct DisplayFrame {
    int width = 0;
    int height = 0;
    FramePixels pixels;
    // Frames rendered so far; the first frame carries 1.
    uint32_t counter = 0;
    bool pending = false;
    uint64_t announced = 0;
    uint64_t released = 0;
    // Releases without a pending frame.
    uint64_t strayReleases = 0;
    // A full repaint is due (session_refresh).
    bool refresh = false;
    // A size change waiting for the pending frame's release.
    std::optional<std::pair<int, int>> nextSize;
    int barColumn = -1;
    // A camera's picture: its own colours per camera (the display index); -1 for a desktop.
    int camera = -1;

    uint64_t byteSize() const { return pixels.size(); }
};

// Renders the display's next frame and marks it pending: a gradient, a vertical bar that moves
// one step per frame and, in the first pixel, the frame counter as four little-endian bytes.
// A desktop's red grows to the right and its green downwards, blue 96; a camera's green grows to
// the right and its blue downwards, over a red of 200, 130 or 60 by camera.
// Does nothing and returns false while a frame is pending.
bool renderNextFrame(DisplayFrame& f);

// The counter a rendered frame carries.
uint32_t frameCounter(const uint8_t* pixels);

// The simulated arrow cursor: width × height RGBA bytes.
std::vector<uint8_t> arrowCursor(int width, int height);

} // namespace dz::sim
