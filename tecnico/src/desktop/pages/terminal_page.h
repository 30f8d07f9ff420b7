// The page of one terminal tab: it holds a share of the peer's connection, owns the terminal's
// model, shows it with whole rows only, takes the focus while its tab is selected, and copies
// or pastes on a right click.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "models/session_dialogs.h"

class DesktopTabController;
class FFI;
class TerminalModel;
class TerminalMouseInteraction;
class WindowContext;

struct TerminalPageArgs {
    QString id;
    std::optional<QString> password{};
    QString loginMethod{};
    std::optional<bool> isSharedPassword{};
    std::optional<bool> forceRelay{};
    std::optional<QString> connToken{};
    QPointer<DesktopTabController> tabController{};
    QString tabKey{};
    int terminalId = 0;
    std::function<void(const QString& text)> onClipboardWriteBlocked{};
    std::function<void(const QString& text)> onClipboardWriteSucceeded{};
};

class TerminalPage final : public QWidget, public SessionBundleSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalPage)

public:
    TerminalPage(WindowContext& ctx, TerminalPageArgs args, QWidget* parent = nullptr);
    ~TerminalPage() override;

    // The page's connection bundle, which the tab-close note dialog reads.
    FFI* ffi() const { return m_ffi; }
    FFI* sessionBundle() const override { return m_ffi; }
    TerminalModel& terminalModel() const { return *m_terminalModel; }
    TerminalMouseInteraction* interaction() const { return m_interaction; }
    const QString& tabKey() const { return m_args.tabKey; }

    // Whole rows fill the height, the rest split above and below; else 5 and 2.
    static QMargins calculatePadding(double height, std::optional<double> cellHeight);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void afterFirstFrame();
    void onResize(int columns, int rows, int pixelWidth, int pixelHeight);
    void requestFocusIfSelected();
    bool isSelectedTab() const;
    void onTabStateChanged();
    void onSecondaryTap();
    void updatePadding();

    WindowContext& m_ctx;
    TerminalPageArgs m_args;
    FFI* m_ffi = nullptr;
    std::unique_ptr<TerminalModel> m_terminalModel;
    QPointer<TerminalMouseInteraction> m_interaction;
    bool m_canFocus = false;
    std::optional<double> m_cellHeight;
    QMetaObject::Connection m_tabStateSubscription;
};
