/*
 * Holds window-wide UI state as notifying properties: service status, connection count, layout,
 * the fullscreen and maximized flags with the border and resize-edge sizes that follow from them,
 * the input source, and per-peer relative mouse mode and remembered resolution choices. Fullscreen
 * changes can be forwarded to a replaceable WindowOperations object, which defaults to one built
 * on the window's context.
 */
#include "common/state_model.h"

#include <QPointer>

#include "common/notify.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcStateGlobal, "ondaro.state")

StateGlobal::StateGlobal(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_operations(std::make_unique<OwnWindowOperations>(ctx))
{
}

StateGlobal::~StateGlobal() = default;

void StateGlobal::setWindowOperations(std::unique_ptr<WindowOperations> operations)
{
    // A null argument restores the default, so m_operations is not left empty after this call.
    m_operations = operations ? std::move(operations) : std::make_unique<OwnWindowOperations>(m_ctx);
}

void StateGlobal::setSvcStatus(SvcStatus status)
{
    assignAndNotify(this, m_svcStatus, status, &StateGlobal::svcStatusChanged);
}

void StateGlobal::setVideoConnCount(int count)
{
    assignAndNotify(this, m_videoConnCount, count, &StateGlobal::videoConnCountChanged);
}

void StateGlobal::setUpdateUrl(const QString& url)
{
    assignAndNotify(this, m_updateUrl, url, &StateGlobal::updateUrlChanged);
}

void StateGlobal::setLayoutFlag(bool compact)
{
    assignAndNotify(this, m_layoutFlag, compact, &StateGlobal::layoutFlagChanged);
}

void StateGlobal::setResizeEdgeSize(double v)
{
    assignAndNotify(this, m_resizeEdgeSize, v, &StateGlobal::resizeEdgeSizeChanged);
}

void StateGlobal::setWindowBorderWidth(double v)
{
    assignAndNotify(this, m_windowBorderWidth, v, &StateGlobal::windowBorderWidthChanged);
}

void StateGlobal::setMaximized(bool v)
{
    // While fullscreen, maximize reports are ignored, so the fullscreen border and edge sizes of
    // zero are not overwritten.
    if (m_fullscreen) {
        return;
    }
    if (v != m_isMaximized) {
        m_isMaximized = v;
        Q_EMIT isMaximizedChanged(v);
        // The resize edge is kResizeEdgeSize only when the window is neither fullscreen nor
        // maximized, and 0 otherwise.
        refreshResizeEdgeSize();
    }
    // The border width is set even when the maximized flag did not change.
    setWindowBorderWidth(v ? 0.0 : kWindowBorderWidth);
}

void StateGlobal::refreshResizeEdgeSize()
{
    setResizeEdgeSize(m_fullscreen || m_isMaximized ? 0.0 : kResizeEdgeSize);
}

void StateGlobal::setFullscreen(bool v, bool procWnd)
{
    if (v == m_fullscreen) {
        return;
    }
    m_fullscreen = v;
    Q_EMIT fullscreenChanged(v);
    // The tab bar height depends on fullscreen, so it is announced again here.
    Q_EMIT tabBarHeightChanged(tabBarHeight());
    // The tab bar is shown exactly when the window is not fullscreen.
    assignAndNotify(this, m_showTabBar, !m_fullscreen, &StateGlobal::showTabBarChanged);
    // With procWnd false, only the sizes are updated and WindowOperations is not asked to change
    // the window.
    procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool apply)
{
    refreshResizeEdgeSize();
    qCDebug(lcStateGlobal).noquote() << QStringLiteral("fullscreen: %1, resizeEdgeSize: %2")
                                            .arg(m_fullscreen ? QStringLiteral("true") : QStringLiteral("false"))
                                            .arg(m_resizeEdgeSize, 0, 'f', 1);
    setWindowBorderWidth(m_fullscreen ? 0.0 : kWindowBorderWidth);
    if (apply && m_operations) {
        m_operations->setFullscreen(m_windowId, m_fullscreen);
    }
}

QString StateGlobal::getInputSource(bool force)
{
    // The value is cached after the first read, and force reads it again from the engine; an empty
    // answer is read again on every call.
    if (force || m_inputSource.isEmpty()) {
        m_inputSource = m_ctx.engine().mainGetInputSource();
    }
    return m_inputSource;
}

QCoro::Task<void> StateGlobal::setInputSource(QUuid sessionId, QString value)
{
    // The engine call can outlive this object, and the guarded pointer keeps the reread from
    // touching a destroyed one. The source is read back rather than set to value, so the cache
    // holds what the engine reports.
    QPointer<StateGlobal> self(this);
    co_await m_ctx.engine().mainSetInputSource(sessionId, value);
    if (self) {
        self->m_inputSource = self->m_ctx.engine().mainGetInputSource();
    }
}

void StateGlobal::setRelativeMouseMode(const QString& peerId, bool on)
{
    const auto it = m_relativeMouseModeByPeer.constFind(peerId);
    // Signals fire only on a real change; the first entry for a peer counts as a change even when
    // on is false.
    if (it != m_relativeMouseModeByPeer.cend() && *it == on) {
        return;
    }
    m_relativeMouseModeByPeer.insert(peerId, on);
    Q_EMIT relativeMouseModeChanged(peerId, on);
    Q_EMIT relativeMouseModeByPeerChanged();
}

void StateGlobal::removeRelativeMouseMode(const QString& peerId)
{
    if (m_relativeMouseModeByPeer.remove(peerId) > 0) {
        Q_EMIT relativeMouseModeByPeerChanged();
    }
}

QVariantMap StateGlobal::relativeMouseModeByPeer() const
{
    QVariantMap out;
    for (auto it = m_relativeMouseModeByPeer.cbegin(); it != m_relativeMouseModeByPeer.cend(); ++it) {
        out.insert(it.key(), it.value());
    }
    return out;
}

void StateGlobal::setLastResolutionGroupValue(const QString& peerId, int display, std::optional<QString> value)
{
    // operator[] creates the peer's map on first use. A stored nullopt differs from having no
    // entry, but it reads back the same.
    m_lastResolutionGroupValues[peerId].insert(display, std::move(value));
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString& peerId, int display) const
{
    const auto peer = m_lastResolutionGroupValues.constFind(peerId);
    if (peer == m_lastResolutionGroupValues.cend()) {
        return std::nullopt;
    }
    // An unknown peer and an unknown display both give nullopt.
    return peer->value(display, std::nullopt);
}

void StateGlobal::resetLastResolutionGroupValues(const QString& peerId)
{
    // The peer's entry is replaced with an empty map rather than removed.
    m_lastResolutionGroupValues.insert(peerId, {});
}
