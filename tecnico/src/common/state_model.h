#pragma once

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "common/window_operations.h"

Q_DECLARE_LOGGING_CATEGORY(lcStateGlobal)

class WindowContext;

// The window-wide state that the pages of one window share and observe. One per window,
// made by the WindowContext at first use (`stateGlobal`); windows never share it.
class StateGlobal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateGlobal)
    Q_PROPERTY(int windowId READ windowId WRITE setWindowId)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(bool isMinimized READ isMinimized WRITE setMinimized)
    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY isMaximizedChanged)
    Q_PROPERTY(bool showTabBar READ showTabBar NOTIFY showTabBarChanged)
    Q_PROPERTY(double resizeEdgeSize READ resizeEdgeSize NOTIFY resizeEdgeSizeChanged)
    Q_PROPERTY(double windowBorderWidth READ windowBorderWidth NOTIFY windowBorderWidthChanged)
    Q_PROPERTY(double tabBarHeight READ tabBarHeight NOTIFY tabBarHeightChanged)
    Q_PROPERTY(SvcStatus svcStatus READ svcStatus WRITE setSvcStatus NOTIFY svcStatusChanged)
    Q_PROPERTY(int videoConnCount READ videoConnCount WRITE setVideoConnCount NOTIFY videoConnCountChanged)
    Q_PROPERTY(QString updateUrl READ updateUrl WRITE setUpdateUrl NOTIFY updateUrlChanged)
    Q_PROPERTY(bool layoutFlag READ layoutFlag WRITE setLayoutFlag NOTIFY layoutFlagChanged)
    Q_PROPERTY(QString inputSource READ inputSource)
    Q_PROPERTY(QVariantMap relativeMouseModeByPeer READ relativeMouseModeByPeer NOTIFY relativeMouseModeByPeerChanged)

public:
    // The controlled side's service, as the home page's status poll reports it.
    enum class SvcStatus { connecting, notReady, ready };
    Q_ENUM(SvcStatus)

    static constexpr double kWindowBorderWidth = 0.0;
    static constexpr double kResizeEdgeSize = 5.0;
    static constexpr double kTabBarHeight = 28.0;

    explicit StateGlobal(WindowContext& ctx, QObject* parent = nullptr);
    ~StateGlobal() override;

    // How full screen reaches the window; the window itself by default.
    void setWindowOperations(std::unique_ptr<WindowOperations> operations);
    WindowOperations& windowOperations() const { return *m_operations; }

    int windowId() const { return m_windowId; }
    void setWindowId(int id) { m_windowId = id; }
    bool fullscreen() const { return m_fullscreen; }
    bool isMinimized() const { return m_isMinimized; }
    void setMinimized(bool v) { m_isMinimized = v; }
    // The connection-manager window was shown or hidden in its start-up form: later shows and
    // hides act on it only from then on.
    bool cmReadyToShow() const { return m_cmReadyToShow; }
    void setCmReadyToShow(bool ready) { m_cmReadyToShow = ready; }
    bool isMaximized() const { return m_isMaximized; }
    bool showTabBar() const { return m_showTabBar; }
    double resizeEdgeSize() const { return m_resizeEdgeSize; }
    double windowBorderWidth() const { return m_windowBorderWidth; }
    // 0 in full screen, else 28.
    double tabBarHeight() const { return m_fullscreen ? 0.0 : kTabBarHeight; }

    SvcStatus svcStatus() const { return m_svcStatus; }
    void setSvcStatus(SvcStatus status);
    int videoConnCount() const { return m_videoConnCount; }
    void setVideoConnCount(int count);
    const QString& updateUrl() const { return m_updateUrl; }
    void setUpdateUrl(const QString& url);
    // The compact arrangement of the account pages; nothing in the program sets it.
    bool layoutFlag() const { return m_layoutFlag; }
    void setLayoutFlag(bool compact);

    // Ignored while full screen.
    void setMaximized(bool v);
    void refreshResizeEdgeSize();
    // Nothing happens when v is the current state. procWnd false: the caller changed the window
    // itself, only the state follows.
    void setFullscreen(bool v, bool procWnd = true);
    void procFullscreenNative(bool apply);

    // The engine's keyboard input source, asked once until forced.
    const QString& inputSource() const { return m_inputSource; }
    QString getInputSource(bool force = false);
    QCoro::Task<void> setInputSource(QUuid sessionId, QString value);

    bool relativeMouseMode(const QString& peerId) const { return m_relativeMouseModeByPeer.value(peerId, false); }
    void setRelativeMouseMode(const QString& peerId, bool on);
    // The peer's session is gone.
    void removeRelativeMouseMode(const QString& peerId);
    QVariantMap relativeMouseModeByPeer() const;

    // The resolution menu's last choice per peer and display; none when never set.
    void setLastResolutionGroupValue(const QString& peerId, int display, std::optional<QString> value);
    std::optional<QString> getLastResolutionGroupValue(const QString& peerId, int display) const;
    void resetLastResolutionGroupValues(const QString& peerId);

Q_SIGNALS:
    void fullscreenChanged(bool fullscreen);
    void isMaximizedChanged(bool isMaximized);
    void showTabBarChanged(bool showTabBar);
    void resizeEdgeSizeChanged(double resizeEdgeSize);
    void windowBorderWidthChanged(double windowBorderWidth);
    void tabBarHeightChanged(double tabBarHeight);
    void svcStatusChanged(StateGlobal::SvcStatus svcStatus);
    void videoConnCountChanged(int videoConnCount);
    void updateUrlChanged(const QString& updateUrl);
    void layoutFlagChanged(bool layoutFlag);
    void relativeMouseModeByPeerChanged();
    // The one peer whose mode changed.
    void relativeMouseModeChanged(const QString& peerId, bool on);

private:
    void setResizeEdgeSize(double v);
    void setWindowBorderWidth(double v);

    WindowContext& m_ctx;
    std::unique_ptr<WindowOperations> m_operations;
    int m_windowId = -1;
    bool m_fullscreen = false;
    bool m_isMinimized = false;
    bool m_cmReadyToShow = false;
    bool m_isMaximized = false;
    bool m_showTabBar = true;
    double m_resizeEdgeSize = kResizeEdgeSize;
    double m_windowBorderWidth = kWindowBorderWidth;
    SvcStatus m_svcStatus = SvcStatus::notReady;
    int m_videoConnCount = 0;
    QString m_updateUrl;
    bool m_layoutFlag = false;
    QString m_inputSource;
    QHash<QString, bool> m_relativeMouseModeByPeer;
    QHash<QString, QHash<int, std::optional<QString>>> m_lastResolutionGroupValues;
};
