// The standard message box: its type text chooses buttons, icon and what OK does; the title
// and text are translated, links in the text can be opened, and a countdown can press OK or
// offer a timed reconnect.
#pragma once

#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

#include "common/msgbox_rules.h"

class OverlayDialogManager;
class WindowContext;

// The session model's reconnect: the dialog manager, the session id and whether to force relay.
using ReconnectHandler = std::function<void(OverlayDialogManager&, const QUuid&, bool forceRelay)>;

struct MsgBoxOptions {
    std::optional<bool> hasCancel{};
    ReconnectHandler reconnect{};
    std::optional<int> reconnectTimeout{};
    std::function<void()> onSubmit{};
    std::optional<int> submitTimeout{};
};

// "<session id>-<type>-<title>-<text>-<link>": the engine closes a box by it.
QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                  const QString& link);

// Closes every dialog of the manager, then shows the box under its tag.
void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options = {});

// The body: the type's icon, the translated title and the text with its links.
QWidget* msgboxContent(WindowContext& ctx, const QString& type, const QString& title, const QString& text);

// A plain box: the translated title, any content and the given buttons; Escape closes it.
void msgBoxCommon(OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  const QList<QWidget*>& buttons);

// An error sentence "Failed ...: ..." piece by piece; "<key>_tip rest" as the key's and the
// rest's translations; anything else whole.
QString translateText(WindowContext& ctx, const QString& text);

// The text as selectable text; http and https addresses in it are links that open without
// the punctuation that ends a sentence.
QLabel* createDialogContent(WindowContext& ctx, const QString& text);

// The icon of a message-box type in its colour; null for a type without one.
QLabel* msgBoxIconLabel(MsgBoxIcon icon, QRgb color, int size);

// A button that counts down a number of seconds in its label and, when asked, presses itself
// after the count.
class CountDownButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountDownButton)

public:
    CountDownButton(WindowContext& ctx, QString text, int seconds, std::function<void()> action,
                    bool submitOnTimeout, QWidget* parent = nullptr);

    int remaining() const { return m_remaining; }
    // One second; tests shorten it.
    static void setTickInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds tickInterval();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tick();
    void updateLabel();

    WindowContext& m_ctx;
    QString m_text;
    int m_remaining;
    std::function<void()> m_action;
    bool m_submitOnTimeout;
    QTimer m_timer;
};
