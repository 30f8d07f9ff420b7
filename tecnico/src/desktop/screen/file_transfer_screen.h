// The file-transfer window: one tab per peer, each a file-transfer page. The tab host opens the
// first tab from the window's start argument and more when the main window asks, keeps the
// window title on the selected tab, closes the window with its last tab and decides whether the
// window's close button may close it.
#pragma once

#include <QJsonObject>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/widgets/tab_controller.h"
#include "desktop/screen/session_screens.h"

class DesktopTab;
class WindowContext;

class FileManagerTabPage final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileManagerTabPage)

public:
    FileManagerTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);
    ~FileManagerTabPage() override;

    const QJsonObject& startObject() const override { return m_params; }
    DesktopTabController& controller() const override { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    int windowId() const;

    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId);
    // Whether the window may close.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();

private:
    // Adds the peer's tab, or selects it when it is open.
    void addTab(const QJsonObject& arguments);
    QCoro::Task<void> closeTab(QString key);

    WindowContext& m_ctx;
    QJsonObject m_params;
    DesktopTabController* m_controller;
    DesktopTab* m_tab = nullptr;
    // Tabs whose close waits for the user's answer.
    QSet<QString> m_closingTabKeys;
};

// The window's root page: the tab host over the whole window.
class DesktopFileTransferScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopFileTransferScreen)

public:
    DesktopFileTransferScreen(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& params() const { return m_params; }
    FileManagerTabPage* tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    FileManagerTabPage* m_tabPage;
};
