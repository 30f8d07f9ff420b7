// The connection-manager window's root: "Waiting" with the bar while no client is there, else
// the tab host with one card per client and, when the window is widened, the side page with the
// selected client's chat or file log. The window guards itself against the remote side: its
// cards and side page are blocked while the remote user moves this computer's mouse, and every
// card button runs through the click guard.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/observable.h"

class DesktopTab;
class QStackedWidget;
class WindowCloseHook;
class WindowContext;

class DesktopServerPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopServerPage)

public:
    explicit DesktopServerPage(WindowContext& ctx, QWidget* parent = nullptr);
    ~DesktopServerPage() override;

    // The empty window's close button.
    QWidget* closeButton() const { return m_close; }
    DesktopTab* tabHost() const { return m_tabHost; }
    ObservableBool& mainPanelBlocked() { return m_mainPanelBlocked; }
    ObservableBool& sidePageBlocked() { return m_sidePageBlocked; }
    // The window's close control with tabs: fewer than two close at once, more ask first when
    // "enable-confirm-closing-tabs" is on. Whether the window closes.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onSelected(const QString& key);
    void showClientsOrWaiting();
    void recheckBlocks();

    WindowContext& m_ctx;
    QWidget* m_close = nullptr;
    QStackedWidget* m_views = nullptr;
    DesktopTab* m_tabHost = nullptr;
    ObservableBool m_mainPanelBlocked{false};
    ObservableBool m_sidePageBlocked{false};
    WindowCloseHook* m_closeHook = nullptr;
};
