// The emulator every terminal tab uses: clipboard writes of remote programs (OSC 52) under the
// user's permission, and the erase of saved lines. Reading the clipboard is never allowed.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/terminal/terminal_clipboard.h"
#include "models/terminal/terminal_emulator.h"

class TalvorenTerminal final : public TerminalEmulator {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TalvorenTerminal)

public:
    using PermissionQuery = std::function<TerminalClipboardWritePermission()>;
    using TextCallback = std::function<void(const QString&)>;
    using ClipboardWriter = std::function<QCoro::Task<bool>(QString)>;

    // Limits of a payload: the base64 length of 16 MiB, and 16 MiB once decoded.
    static constexpr qsizetype kMaxPayloadChars = 22369624;
    static constexpr qsizetype kMaxPayloadBytes = 16777216;

    // `clipboardWriter` is normally `writeTerminalClipboard` of the window.
    TalvorenTerminal(PermissionQuery permissionQuery, TextCallback onWriteBlocked, TextCallback onWriteSucceeded,
                     ClipboardWriter clipboardWriter, QObject* parent = nullptr);

    // The default writer: `writeTerminalClipboard` on the window's clipboard.
    static ClipboardWriter windowClipboardWriter(WindowContext& ctx);

    void eraseScrollbackOnly() override;

    // The payload as text: base64 within the limits, then strict UTF-8; nothing when refused.
    static std::optional<QString> decodeClipboardPayload(const QString& payload);

private:
    void handlePrivateOsc(const QString& code, const QStringList& params);
    static QCoro::Task<void> writeClipboard(QPointer<TalvorenTerminal> self, ClipboardWriter writer, QString text);

    PermissionQuery m_permissionQuery;
    TextCallback m_onWriteBlocked;
    TextCallback m_onWriteSucceeded;
    ClipboardWriter m_clipboardWriter;
};
