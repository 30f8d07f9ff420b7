/*
 * Adapts an FFI session object to the InputBundle interface that the input model reads. The
 * adapter holds the session through a QPointer. Once the object is destroyed, every query gives a
 * neutral answer (closed, empty text, false, default canvas, ratio 1, null cursor model) and every
 * action does nothing. inputBundleOf makes a new adapter on each call.
 */
#include "models/input/session_input_bundle.h"

#include <QPointer>

#include "common/detached.h"
#include "common/state_model.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"

namespace {

// Holds the bundle weakly: every read of a bundle that is gone answers as for no session.
class FfiInputBundle final : public InputBundle {
public:
    // `ffi` may be null; the adapter then answers as for a closed session from the start.
    explicit FfiInputBundle(FFI* ffi)
        : m_ffi(ffi)
    {
    }

    // A destroyed session counts as closed, as does one whose own closed flag is set.
    bool isClosed() const override { return !m_ffi || m_ffi->closed; }
    QString peerId() const override { return m_ffi ? m_ffi->id : QString(); }
    // A permission the peer has not reported counts as granted.
    bool keyboardPerm() const override
    {
        // Without a session the answer is false, unlike a permission the peer simply has not
        // reported.
        return m_ffi && m_ffi->ffiModel.permissions->value(QStringLiteral("keyboard"), true);
    }
    bool viewOnly() const override { return m_ffi && m_ffi->ffiModel.viewOnly; }
    bool showMyCursor() const override { return m_ffi && m_ffi->ffiModel.showMyCursor; }
    bool isViewCamera() const override { return m_ffi && m_ffi->connType == ConnType::viewCamera; }
    std::optional<QString> peerPlatform() const override
    {
        // Nothing rather than an empty string, so callers can tell a missing session from a peer
        // that reported an empty platform.
        return m_ffi ? std::optional<QString>(m_ffi->ffiModel.pi.platform) : std::nullopt;
    }
    QString peerVersion() const override { return m_ffi ? m_ffi->ffiModel.pi.version : QString(); }
    void onShortcutTriggered(const QString& action) override
    {
        if (m_ffi) {
            m_ffi->shortcutModel.onTriggered(action);
        }
    }

    CanvasCoords canvas() const override
    {
        return m_ffi ? CanvasCoords::fromCanvasModel(m_ffi->canvasModel) : CanvasCoords();
    }
    // A ratio of 1 when the session is gone, a neutral value to divide or multiply by.
    double devicePixelRatio() const override { return m_ffi ? m_ffi->canvasModel.devicePixelRatio : 1.0; }
    QPointF viewOffsetInWindow() const override
    {
        if (!m_ffi) {
            return {};
        }
        // The view's offset comes from the window's global state, not from the session's canvas
        // model.
        const StateGlobal& state = m_ffi->context().stateGlobal();
        return {CanvasModel::leftToEdge(state), CanvasModel::topToEdge(state)};
    }
    bool useEdgeScroll() const override
    {
        // Edge scrolling applies only to the scrolledge style; every other style, and a missing
        // session, answer false.
        return m_ffi && m_ffi->canvasModel.scrollStyle == ScrollStyle::scrolledge;
    }
    void edgeScrollMouse(double x, double y) override
    {
        if (m_ffi) {
            // The scroll task is not awaited. runDetached receives the prefix for its failure
            // message, so the caller never sees the error.
            runDetached(m_ffi->canvasModel.edgeScrollMouse(x, y), QStringLiteral("Failed to scroll at the edge: "));
        }
    }
    void moveDesktopMouse(double x, double y) override
    {
        if (m_ffi) {
            m_ffi->canvasModel.moveDesktopMouse(x, y);
        }
    }
    void updateLocalCursor() override
    {
        if (m_ffi) {
            m_ffi->canvasModel.updateLocalCursor();
        }
    }
    std::optional<QRectF> displaysRect() const override { return m_ffi ? m_ffi->ffiModel.rect : std::nullopt; }
    CursorModel* cursorModel() const override { return m_ffi ? &m_ffi->cursorModel : nullptr; }

private:
    // Becomes null when the FFI object is destroyed; each method checks it before any access.
    QPointer<FFI> m_ffi;
};

} // namespace

std::shared_ptr<InputBundle> inputBundleOf(FFI* ffi)
{
    return std::make_shared<FfiInputBundle>(ffi);
}
