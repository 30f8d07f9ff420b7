/*
 * Decides whether an OSC 52 write may go ahead, and performs it on the window's clipboard. The
 * permission function folds the system permission, the stored option and whether the user can be
 * asked into one of three outcomes. The write functions report failure as false rather than by
 * throwing.
 */
#include "models/terminal/terminal_clipboard.h"

#include <QLoggingCategory>

#include "common/launcher.h"
#include "models/terminal/terminal_log.h"

// Examples: ("Y", any, false) gives denied; ("", true, true) gives unconfigured; ("", false, true)
// gives denied; ("N", true, true) gives denied.
TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool canAsk,
                                                                  bool clipboardPermitted)
{
    if (!clipboardPermitted) {
        return TerminalClipboardWritePermission::denied;
    }
    if (option == QLatin1String("Y")) {
        return TerminalClipboardWritePermission::allowed;
    }
    if (option.isEmpty() && canAsk) {
        return TerminalClipboardWritePermission::unconfigured;
    }
    return TerminalClipboardWritePermission::denied;
}

bool canHandleTerminalClipboardWriteRequest(bool canConfigure, const QString& option)
{
    // True when the user could still change the option, or when the option already allows writes.
    return canConfigure || option == QLatin1String("Y");
}

QCoro::Task<bool> writeTerminalClipboardPlatform(WindowContext& ctx, QString text)
{
    if (!Clipboard::of(ctx).writeText(text)) {
        qCInfo(lcTerminal) << "[Terminal] Failed to write clipboard: the system clipboard did not take the text";
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> writeTerminalClipboard(WindowContext& ctx, QString text)
{
    const bool ok = co_await writeTerminalClipboardPlatform(ctx, std::move(text));
    co_return ok;
}

QCoro::Task<bool> completeTerminalClipboardWrite(WindowContext& ctx, std::function<bool()> canWrite, QString text,
                                                 std::function<QCoro::Task<void>()> persist)
{
    // Checked once, before the write; a missing `canWrite` counts as false.
    if (!canWrite || !canWrite()) {
        co_return false;
    }
    const bool written = co_await writeTerminalClipboardPlatform(ctx, std::move(text));
    if (!written) {
        co_return false;
    }
    // Runs only after the clipboard took the text, and is awaited before the result is true.
    if (persist) {
        co_await persist();
    }
    co_return true;
}
