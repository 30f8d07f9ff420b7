#pragma once

#include <QPointer>
#include <QUuid>

#include <cstdint>
#include <span>

class PlatformFFI;

// One announced frame of a remote display, read in place from the engine's buffer. The engine
// keeps the bytes unchanged until the frame is released, and every announced frame is
// released exactly once: by release(), when the frame object goes, or at once when the
// engine had no bytes (size 0 or none).
class RgbaFrame final {
public:
    // Takes the display's pending frame; an engine failure is thrown after the release.
    static RgbaFrame take(PlatformFFI& platform, const QUuid& sessionId, int display);

    RgbaFrame(RgbaFrame&& other) noexcept;
    RgbaFrame& operator=(RgbaFrame&& other) noexcept;
    RgbaFrame(const RgbaFrame&) = delete;
    RgbaFrame& operator=(const RgbaFrame&) = delete;
    ~RgbaFrame();

    // Empty when there was no frame to read; valid only until the release.
    std::span<const uint8_t> bytes() const { return m_bytes; }
    bool empty() const { return m_bytes.empty(); }
    int display() const { return m_display; }
    void release();

private:
    RgbaFrame(PlatformFFI& platform, const QUuid& sessionId, int display);

    QPointer<PlatformFFI> m_platform;
    QUuid m_sessionId;
    int m_display = 0;
    std::span<const uint8_t> m_bytes;
    bool m_held = false;
};
