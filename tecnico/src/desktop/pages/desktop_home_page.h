#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "common/observable.h"

class PollTicket;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class WindowContext;

// The "Home" tab of the main window: the own id and one-time password, the help card that
// applies, and per build kind the settings icon (outgoing-only) or the messaging button, the
// status line and the quit button (incoming-only, window fitted). It polls the engine every
// second and installs the main window's call handler. The right pane stays a placeholder until
// the connect box exists.
class DesktopHomePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopHomePage)

public:
    explicit DesktopHomePage(WindowContext& ctx, QWidget* parent = nullptr);
    ~DesktopHomePage() override;

    QWidget* leftPane() const { return m_leftPane; }
    QWidget* helpCards() const { return m_cards; }

private:
    QCoro::Task<void> poll(PollTicket ticket);
    QWidget* buildLeftPane();
    QWidget* buildTip();
    QWidget* buildIDBoard();
    QWidget* buildPasswordBoard();
    QWidget* buildMessagingButton();
    void buildHelpCards();
    QWidget* buildInstallCard(const QString& title, const QString& text, const QString& button,
                              std::function<void()> action, bool closeButton = false, const QString& help = {},
                              const QString& link = {});
    QWidget* buildQuitButton();
    void updatePasswordBoard();
    void updateWindowSize();
    void refitLater();
    void closeSubWindowsThen(std::function<void()> next);

    WindowContext& m_ctx;
    bool m_incomingOnly;
    bool m_outgoingOnly;
    QString m_error;
    ObservableBool m_stopService;
    bool m_updateCardClosed = false;
    ObservableBool m_block;
    QWidget* m_leftPane = nullptr;
    QWidget* m_leftColumn = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QWidget* m_refresh = nullptr;
    QMetaObject::Connection m_links;
};
