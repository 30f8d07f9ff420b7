/*
 * Wraps one frame the engine announced for a display. take builds the object already holding the
 * announcement before it asks for bytes. release is the only place that calls nextRgba, and m_held
 * makes moves, explicit releases and destruction give each announcement back once.
 */
#include "models/rgba_frame.h"

#include <QLoggingCategory>

#include "common/platform_model.h"

namespace {
Q_LOGGING_CATEGORY(lcFrames, "ondaro.frames")
}

RgbaFrame::RgbaFrame(PlatformFFI& platform, const QUuid& sessionId, int display)
    : m_platform(&platform)
    , m_sessionId(sessionId)
    , m_display(display)
    , m_held(true)
{
}

RgbaFrame RgbaFrame::take(PlatformFFI& platform, const QUuid& sessionId, int display)
{
    RgbaFrame frame(platform, sessionId, display);
    // A failure here still releases the announcement when `frame` goes.
    const quint64 size = platform.getRgbaSize(sessionId, display);
    if (size > 0) {
        if (const auto view = platform.getRgba(sessionId, display, size_t(size))) {
            frame.m_bytes = *view;
            return frame;
        }
    }
    // With no bytes, the announcement is given back at once and an empty frame is returned.
    frame.release();
    return frame;
}

// The moved-from object gives up its hold and its view, so only this one releases.
RgbaFrame::RgbaFrame(RgbaFrame&& other) noexcept
    : m_platform(std::move(other.m_platform))
    , m_sessionId(other.m_sessionId)
    , m_display(other.m_display)
    , m_bytes(std::exchange(other.m_bytes, {}))
    , m_held(std::exchange(other.m_held, false))
{
}

RgbaFrame& RgbaFrame::operator=(RgbaFrame&& other) noexcept
{
    if (this != &other) {
        // A frame this object still holds is given back before the other's is taken over.
        release();
        m_platform = std::move(other.m_platform);
        m_sessionId = other.m_sessionId;
        m_display = other.m_display;
        m_bytes = std::exchange(other.m_bytes, {});
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

RgbaFrame::~RgbaFrame()
{
    release();
}

void RgbaFrame::release()
{
    if (!m_held) {
        return;
    }
    // The hold is dropped before the engine call, so a throwing nextRgba is not retried by the
    // destructor.
    m_held = false;
    m_bytes = {};
    // If the platform object is gone, the QPointer is null and there is nothing left to call.
    if (!m_platform) {
        return;
    }
    // Failures are logged, not thrown, since release also runs from the destructor and from
    // noexcept move assignment.
    try {
        m_platform->nextRgba(m_sessionId, m_display);
    } catch (const std::exception& e) {
        qCWarning(lcFrames).noquote() << QStringLiteral("Failed to release frame of display %1: %2")
                                             .arg(m_display)
                                             .arg(QString::fromUtf8(e.what()));
    }
}
