// The Account, Printer and About tabs of the settings, the printer driver block, and two
// pieces of the General tab: the Wayland screen-selection card and the count-down button.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

#include "common/observable.h"
#include "common/window_clock.h"

class QVBoxLayout;
class WindowContext;

// A tab's content: a list that scrolls, holding cards from the top.
QVBoxLayout* scrollingColumn(QWidget* tab);
// Puts a widget above the column's closing stretch.
void addToColumn(QVBoxLayout* column, QWidget* widget);

// One card: log in or out, and who is logged in. Rebuilt whenever the user name changes.
class AccountTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountTab)

public:
    explicit AccountTab(WindowContext& ctx, QWidget* parent = nullptr);
    void rebuild();

private:
    WindowContext& m_ctx;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_card;
};

// "Outgoing Print Jobs" (the driver) and "Incoming Print Jobs" (what a peer's job does here).
class PrinterTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrinterTab)

public:
    explicit PrinterTab(WindowContext& ctx, QWidget* parent = nullptr);
    // Reads the engine and the options again.
    void rebuild();

private:
    QCoro::Task<void> setLocalOption(QString key, QString value);

    WindowContext& m_ctx;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_cards;
};

// The block shown while the driver is supported but missing: the tip or the last install
// error, and the install button. Each build registers the handler of "install-printer-res",
// replacing the previous one; the handler holds the block and the tab weakly.
class PrinterDriverBlock final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrinterDriverBlock)

public:
    PrinterDriverBlock(WindowContext& ctx, PrinterTab* tab, QWidget* parent = nullptr);
    const ObservableText& installError() const { return m_installError; }

private:
    WindowContext& m_ctx;
    ObservableText m_installError;
};

// Version, build date, fingerprint, ID, links and licence; empty until all five answers came.
class AboutTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutTab)

public:
    explicit AboutTab(WindowContext& ctx, QWidget* parent = nullptr);

private:
    struct Facts {
        QString license;
        QString version;
        QString buildDate;
        QString fingerprint;
        QString id;
    };
    static QCoro::Task<void> load(WindowContext& ctx, QPointer<AboutTab> self);
    void showFacts(const Facts& facts);

    WindowContext& m_ctx;
};

// The card that clears a stored Wayland screen selection; hidden while none is stored.
class WaylandCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaylandCard)

public:
    explicit WaylandCard(WindowContext& ctx, QWidget* parent = nullptr);
    // Asks the engine again for the stored selection.
    void rebuild();

private:
    static QCoro::Task<void> refresh(WindowContext& ctx, QPointer<WaylandCard> self);
    static QCoro::Task<void> confirmClear(WindowContext& ctx, QPointer<WaylandCard> self);

    WindowContext& m_ctx;
    QPointer<QWidget> m_card;
};

// A button that runs its action and then counts down the seconds, disabled, before it can be
// pressed again ("5 s" ... "0 s", then its text).
class SettingsCountDownButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsCountDownButton)

public:
    SettingsCountDownButton(WindowContext& ctx, const QString& text, std::function<void()> onPressed, int seconds,
                    QWidget* parent = nullptr);
    ~SettingsCountDownButton() override;

private:
    void press();
    void tick();
    void redraw();

    WindowContext& m_ctx;
    QString m_text;
    std::function<void()> m_onPressed;
    int m_seconds;
    bool m_counting = false;
    int m_left = 0;
    ClockTimerHandle m_timer;
};
