// Clipboard writes asked for by remote programs (OSC 52): the permission rules, the platform
// write, the write a user confirmed, and the bookkeeping of the window's one consent notice.
#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class WindowContext;

enum class TerminalClipboardWritePermission { allowed, unconfigured, denied };

// `option` is "allow-terminal-clipboard-write": "Y" allow, "" undecided, anything else refuse.
TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool canAsk,
                                                                  bool clipboardPermitted);
bool canHandleTerminalClipboardWriteRequest(bool canConfigure, const QString& option);

// Puts plain text on the window's clipboard; false (logged) when the system did not take it.
QCoro::Task<bool> writeTerminalClipboardPlatform(WindowContext& ctx, QString text);
// The emulator's default clipboard writer: the same write.
QCoro::Task<bool> writeTerminalClipboard(WindowContext& ctx, QString text);

// A write the user confirmed: only when `canWrite` still holds, and `persist` (storing the
// standing choice) only after the clipboard took the text.
QCoro::Task<bool> completeTerminalClipboardWrite(WindowContext& ctx, std::function<bool()> canWrite, QString text,
                                                 std::function<QCoro::Task<void>()> persist = {});

template <typename Source>
struct TerminalClipboardNoticeRequest {
    Source source;
    QString text;
    bool needsConsent = false;
};

// The signals of the coordinator, which is a template over the tab's source record.
class TerminalClipboardNoticeSignals : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalClipboardNoticeSignals)

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// The state of the window's single clipboard notice.
template <typename Source>
class TerminalClipboardNoticeCoordinator final : public TerminalClipboardNoticeSignals {
public:
    using Request = TerminalClipboardNoticeRequest<Source>;
    using TerminalClipboardNoticeSignals::TerminalClipboardNoticeSignals;

    const std::optional<Request>& currentRequest() const { return m_current; }
    bool noticeVisible() const { return m_visible; }
    bool actionInProgress() const { return m_acting; }

    // The request a new notice must show, or nothing (dropped, or the shown notice now acts on it).
    std::optional<Request> recordBlocked(const std::function<bool(const Source&)>& canWrite, const QString& option,
                                         const Source& source, const QString& text)
    {
        if (!canWrite || !canWrite(source)) {
            return std::nullopt;
        }
        if (!option.isEmpty() && option != QLatin1String("Y")) {
            return std::nullopt;
        }
        if (m_visible && m_acting) {
            return std::nullopt;
        }
        const bool needsConsent = (m_visible && m_current) ? m_current->needsConsent : option.isEmpty();
        m_current = Request{source, text, needsConsent};
        if (!m_visible) {
            m_visible = true;
            return m_current;
        }
        // The shown notice follows the pending text.
        Q_EMIT changed();
        return std::nullopt;
    }

    std::optional<Request> currentForSource(const Source& source) const
    {
        if (m_current && m_current->source == source) {
            return m_current;
        }
        return std::nullopt;
    }

    std::optional<Request> claimCurrentAction()
    {
        if (!m_visible || m_acting || !m_current) {
            return std::nullopt;
        }
        m_acting = true;
        Q_EMIT changed();
        return m_current;
    }

    void releaseAction()
    {
        if (m_acting) {
            m_acting = false;
            Q_EMIT changed();
        }
    }

    bool beginClose()
    {
        if (!m_visible) {
            return false;
        }
        m_acting = true;
        Q_EMIT changed();
        return true;
    }

    void clear()
    {
        m_current.reset();
        m_visible = false;
        m_acting = false;
    }

private:
    std::optional<Request> m_current;
    bool m_visible = false;
    bool m_acting = false;
};
