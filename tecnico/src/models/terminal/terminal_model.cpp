/*
 * Links one remote terminal session on the engine to a local emulator and its view. openTerminal
 * asks the engine to open the session, and the "opened" event handled by handleOpened is what sets
 * m_opened; until then, input waits in m_pendingInput. Engine output arrives through
 * handleTerminalResponse, is decoded, and goes to the emulator, or into a bounded buffer until
 * markViewReady. Emulator replies and keystrokes come back through handleInput into one queue that
 * drainInput sends in order. Callbacks capture QPointer or are cleared by dispose, so late engine
 * or emulator calls cannot reach a disposed model.
 */
#include "models/terminal/terminal_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <algorithm>

#include "common/checked_json.h"
#include "common/clock_timeout.h"
#include "common/detached.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_controller.h"
#include "models/terminal/terminal_input.h"
#include "models/terminal/terminal_log.h"
#include "models/terminal/terminal_mouse.h"
#include "utils/multi_window_manager.h"

namespace {

// These names only appear in debug log lines.
QString jsonTypeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("Null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("double");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::Object:
        return QStringLiteral("Map");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("Undefined");
}

// "terminal_id" and "exit_code": an integer, or a text holding one; else 0, logged.
int intField(const QJsonObject& evt, const QString& key)
{
    const QJsonValue v = evt.value(key);
    if (v.isUndefined()) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Event does not contain " + key;
        return 0;
    }
    // Whole doubles within int range count, so 7.0 gives 7. A value such as 7.5 is neither
    // accepted here nor a string, so it is logged and gives 0.
    if (const auto n = wholeInt(v)) {
        return *n;
    }
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().toInt(&ok);
        if (ok) {
            return n;
        }
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Failed to parse " + key + " as integer: " + v.toString() +
                                             ". Expected a numeric string.";
        return 0;
    }
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Unexpected " + key + " type: " + jsonTypeName(v) +
                                         ", value: " + checkedjson::textForm(v) + ". Expected int or String.";
    return 0;
}

// UTF-8 for the emulator, where bytes that are not UTF-8 become U+FFFD.
QByteArray asUtf8(QByteArray bytes)
{
    // Valid input is returned as it is, with no copy through QString; only invalid bytes pay for
    // the round trip.
    return bytes.isValidUtf8() ? bytes : QString::fromUtf8(bytes).toUtf8();
}

// Base64 first, else the text itself; bytes decode as UTF-8 with U+FFFD.
std::optional<QByteArray> decodeData(const QJsonValue& data)
{
    if (data.isString()) {
        const QString text = data.toString();
        // Strict base64 is tried first, and text that fails it is sent as its own UTF-8. "QQ=="
        // decodes to one byte, while "QQ=" has a length that is not a multiple of four, so it
        // fails and its text is used.
        if (std::optional<QByteArray> decoded = decodeStrictBase64(text)) {
            return asUtf8(std::move(*decoded));
        }
        return text.toUtf8();
    }
    if (data.isArray()) {
        const QJsonArray items = data.toArray();
        QByteArray bytes;
        bytes.reserve(items.size());
        for (const QJsonValue& item : items) {
            const auto b = wholeInt(item);
            // A single bad item rejects the whole array; handleData catches the exception and logs
            // it.
            if (!b || *b < 0 || *b > 255) {
                throw std::invalid_argument("a data item is not a byte value");
            }
            bytes.append(char(*b));
        }
        return asUtf8(std::move(bytes));
    }
    return std::nullopt;
}

} // namespace

std::optional<int> wholeInt(const QJsonValue& v)
{
    if (!v.isDouble()) {
        return std::nullopt;
    }
    // Values outside int range or with a fraction are refused rather than truncated: 2147483648.0
    // and 1.5 both give nullopt.
    const double d = v.toDouble();
    if (d != std::trunc(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return int(d);
}

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    // The table maps the 128 ASCII codes to standard base64 digit values, and -1 marks every other
    // character.
    static constexpr std::array<std::int8_t, 128> kDigit = [] {
        std::array<std::int8_t, 128> digit{};
        digit.fill(-1);
        for (int i = 0; i < 26; ++i) {
            digit[std::size_t('A' + i)] = std::int8_t(i);
            digit[std::size_t('a' + i)] = std::int8_t(26 + i);
        }
        for (int i = 0; i < 10; ++i) {
            digit[std::size_t('0' + i)] = std::int8_t(52 + i);
        }
        digit['+'] = 62;
        digit['/'] = 63;
        return digit;
    }();
    const qsizetype length = text.size();
    const char16_t* chars = text.utf16();
    // This is an upper bound on the output, trimmed at the end: 6 characters reserve 3 + 2 = 5
    // bytes but decode to 4.
    QByteArray out(length / 4 * 3 + length % 4, Qt::Uninitialized);
    char* to = out.data();
    std::uint32_t bits = 0;
    int pending = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = chars[i];
        const int digit = c < 128 ? kDigit[c] : -1;
        if (digit < 0) {
            // Only one or two "=" that end a text whose length is a multiple of four.
            const bool padding = c == u'=' && length % 4 == 0
                && (i == length - 1 || (i == length - 2 && chars[i + 1] == u'='));
            if (!padding) {
                return std::nullopt;
            }
            break;
        }
        // Each digit adds 6 bits, and a byte is taken from the top as soon as 8 are held, so
        // pending cycles 6, 4, 2, 0. "QQ": 16, then 16<<6|16 = 1040, 12 bits, which writes 1040>>4
        // = 65 and keeps 0.
        bits = (bits << 6) | std::uint32_t(digit);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            *to++ = char(bits >> pending);
            bits &= (1u << pending) - 1;
        }
    }
    // Fewer than 8 leftover bits never make a byte; unpadded text such as "QQ" is still accepted.
    out.truncate(to - out.data());
    return out;
}

TerminalModel::TerminalModel(FFI* connection, int terminalId, QObject* parent)
    : QObject(parent)
    , peerId(connection->id)
    , ffi(connection)
    , terminalId(terminalId)
    , windowCall(windowCallSender(connection->context()))
{
    // The clipboard callbacks hold a QPointer, so once the model is gone, writes are denied and
    // blocked or succeeded reports are dropped.
    const QPointer<TerminalModel> self(this);
    auto permission = [self]() {
        if (!self || !self->ffi) {
            return TerminalClipboardWritePermission::denied;
        }
        const QString option = self->ffi->context().engine().mainGetLocalOption(
            QStringLiteral("allow-terminal-clipboard-write"));
        // A permissions map without a "clipboard" entry allows writing.
        const bool permitted = self->ffi->ffiModel.permissions->value(QStringLiteral("clipboard"), true);
        return terminalClipboardWritePermission(option, bool(self->onClipboardWriteBlocked), permitted);
    };
    auto blocked = [self](const QString& text) {
        if (self && self->onClipboardWriteBlocked) {
            self->onClipboardWriteBlocked(text);
        }
    };
    auto succeeded = [self](const QString& text) {
        if (self && self->onClipboardWriteSucceeded) {
            self->onClipboardWriteSucceeded(text);
        }
    };
    m_terminal = std::make_unique<TalvorenTerminal>(permission, blocked, succeeded,
                                                    TalvorenTerminal::windowClipboardWriter(connection->context()));
    // The mouse interaction of the view puts its own handler in while it is shown.
    m_terminal->setMouseHandler(std::make_shared<WheelButtonFixMouseHandler>());
    m_controller = std::make_unique<TerminalController>();
    // This captures raw this; dispose clears onOutput so the emulator cannot call back later.
    // Replies produced while replayed output is written are not sent again.
    m_terminal->onOutput = [this](const QString& text) {
        if (!m_suppressingOutput) {
            handleInput(text);
        }
    };
    m_terminal->onResize = [this](int columns, int rows, int w, int h) { handleResize(columns, rows, w, h); };
}

TerminalModel::~TerminalModel()
{
    dispose();
}

// force is the model's own m_opened, so a model that was open reopens its session after a
// reconnect, and one that was not open opens normally. Dialogs are dismissed before the open
// starts; errors are only logged.
void TerminalModel::onReady(FFI& connection)
{
    const auto models = connection.terminalModels();
    for (const QPointer<TerminalModel>& model : models) {
        if (!model || !model->ffi) {
            continue;
        }
        model->m_connectionReady = true;
        model->ffi->dialogManager.dismissAll();
        runDetached(model->openTerminal(model->m_opened), QStringLiteral("[TerminalModel] Error opening terminal: "));
    }
}

QCoro::Task<void> TerminalModel::openTerminal(bool force)
{
    if (m_opened && !force) {
        co_return;
    }
    const QPointer<TerminalModel> self(this);
    const QPointer<FFI> connection = ffi;
    if (!connection) {
        co_return;
    }
    // The 80x24 default only applies when the view has not yet sized the emulator.
    const int columns = m_terminal->columns() > 0 ? m_terminal->columns() : 80;
    const int rows = m_terminal->rows() > 0 ? m_terminal->rows() : 24;
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Opening terminal %1 on session %2 at %3x%4")
                                         .arg(terminalId)
                                         .arg(connection->sessionId().toString(QUuid::WithoutBraces))
                                         .arg(columns)
                                         .arg(rows);
    WindowContext& ctx = connection->context();
    // This records the size given to the engine; handleOpened compares it with the emulator's size
    // to catch a resize during the open.
    m_engineSize = QSize(columns, rows);
    bool timedOut = false;
    try {
        co_await withClockTimeout(ctx.clock(),
                                  ctx.engine().sessionOpenTerminal(connection->sessionId(), terminalId, quint32(rows),
                                                                   quint32(columns)),
                                  kOpenTimeoutMs, QStringLiteral("sessionOpenTerminal timed out after 5 seconds"));
        qCDebug(lcTerminal) << "[TerminalModel] sessionOpenTerminal called successfully";
    } catch (const ClockTimeoutError& e) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Error calling sessionOpenTerminal: " +
                                             QString::fromUtf8(e.what());
        timedOut = true;
    } catch (const std::exception& e) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Error calling sessionOpenTerminal: " +
                                             QString::fromUtf8(e.what());
    }
    // Only a timeout is shown in the terminal; other failures are logged. The self check matters
    // because the model may be destroyed during the await.
    if (timedOut && self) {
        writeToTerminal(QStringLiteral("Failed to open terminal: Connection timeout\r\n"));
    }
}

QCoro::Task<void> TerminalModel::closeTerminal()
{
    if (!m_opened) {
        co_return;
    }
    const QPointer<TerminalModel> self(this);
    // Without a connection, the engine call is skipped but the model is still marked closed.
    if (const QPointer<FFI> connection = ffi) {
        WindowContext& ctx = connection->context();
        try {
            co_await withClockTimeout(ctx.clock(), ctx.engine().sessionCloseTerminal(connection->sessionId(), terminalId),
                                      kCloseTimeoutMs, QStringLiteral("sessionCloseTerminal timed out after 3 seconds"));
            qCDebug(lcTerminal) << "[TerminalModel] sessionCloseTerminal called successfully";
        } catch (const std::exception& e) {
            qCDebug(lcTerminal).noquote() << "[TerminalModel] Error calling sessionCloseTerminal: " +
                                                 QString::fromUtf8(e.what());
        }
    }
    if (!self) {
        co_return;
    }
    m_opened = false;
    notify();
}

void TerminalModel::pasteText(const QString& text)
{
    // Paste ignores one-shot modifiers and does not clear them.
    sendInputPayload(prepareTerminalInputPayload(text, false, m_terminal->bracketedPasteMode(), false,
                                                 TerminalInputSource::paste));
}

void TerminalModel::handleInput(const QString& text)
{
    if (m_disposed) {
        return;
    }
    // One-shot modifiers are cleared only when they changed the text, so Enter pressed with
    // one-shot Ctrl leaves Ctrl armed for the next key.
    const bool ctrl = ctrlOneShotActive ? ctrlOneShotActive() : false;
    const bool alt = altOneShotActive ? altOneShotActive() : false;
    const bool applies = (ctrl || alt) && shouldApplyTerminalInputModifiers(text);
    const QString payload = prepareTerminalInputPayload(text, alt, m_terminal->bracketedPasteMode(), ctrl,
                                                        TerminalInputSource::keyboard);
    if (applies) {
        if (ctrl && clearCtrlOneShot) {
            clearCtrlOneShot();
        }
        if (alt && clearAltOneShot) {
            clearAltOneShot();
        }
    }
    sendInputPayload(payload);
}

// Every payload joins one queue that one coroutine drains in order, so keystrokes typed while
// earlier input is still on its way cannot overtake it.
void TerminalModel::sendInputPayload(const QString& payload)
{
    if (m_disposed) {
        return;
    }
    // Input is queued before the open check, so keystrokes typed while the session opens are sent
    // later by the startSending(true) in handleOpened.
    m_pendingInput.append(payload);
    if (!m_opened) {
        qCDebug(lcTerminal) << "[TerminalModel] Terminal not opened yet, buffering input";
        return;
    }
    startSending(false);
}

void TerminalModel::startSending(bool notifyWhenDone)
{
    // The notify request is combined with any earlier one, so a request made while a drain runs is
    // honoured when that drain ends.
    m_notifyAfterSending = m_notifyAfterSending || notifyWhenDone;
    if (m_sending) {
        return;
    }
    m_sending = true;
    // m_sending makes this the only running drain. The task is not kept, and self lets the loop
    // notice the model's destruction across awaits.
    drainInput(QPointer<TerminalModel>(this));
}

QCoro::Task<void> TerminalModel::drainInput(QPointer<TerminalModel> self)
{
    // Conditions are checked again after every send. On close, the loop stops and leaves the rest
    // queued for the next open; on dispose, the queue has already been cleared.
    while (self && !self->m_disposed && self->m_opened && !self->m_pendingInput.isEmpty()) {
        const QPointer<FFI> connection = self->ffi;
        if (!connection) {
            break;
        }
        const QString payload = self->m_pendingInput.takeFirst();
        try {
            co_await connection->context().engine().sessionSendTerminalInput(connection->sessionId(),
                                                                             self->terminalId, payload);
        } catch (const std::exception& e) {
            // The payload is dropped; the ones after it still go.
            qCDebug(lcTerminal).noquote() << "[TerminalModel] Error sending terminal input: " +
                                                 QString::fromUtf8(e.what());
        }
    }
    if (!self) {
        co_return;
    }
    // The flag is reset even when the loop stopped early, so a later startSending can begin a new
    // drain.
    self->m_sending = false;
    if (self->m_notifyAfterSending) {
        self->m_notifyAfterSending = false;
        self->notify();
    }
}

void TerminalModel::handleResize(int columns, int rows, int pixelWidth, int pixelHeight)
{
    const QString size = QStringLiteral("%1x%2 (%3x%4 px)").arg(columns).arg(rows).arg(pixelWidth).arg(pixelHeight);
    // A size with any dimension below 1 is not forwarded, including the pixel size.
    if (columns < 1 || rows < 1 || pixelWidth < 1 || pixelHeight < 1) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Invalid terminal dimensions: " + size;
        return;
    }
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Terminal resized to " + size;
    if (onResize) {
        onResize(columns, rows, pixelWidth, pixelHeight);
    }
    if (!m_viewReady) {
        scheduleMarkViewReady();
    }
    // Before the session is open, only the local size changes; handleOpened sends it if it differs
    // from m_engineSize.
    if (m_opened) {
        sendSize(columns, rows);
    }
}

void TerminalModel::sendSize(int columns, int rows)
{
    if (!ffi) {
        return;
    }
    m_engineSize = QSize(columns, rows);
    runDetached(ffi->context().engine().sessionResizeTerminal(ffi->sessionId(), terminalId, quint32(rows),
                                                             quint32(columns)),
               QStringLiteral("[TerminalModel] Error resizing terminal: "));
}

void TerminalModel::handleTerminalResponse(const QJsonObject& evt)
{
    const QString type = evt.value(QStringLiteral("type")).toString();
    // A missing or unreadable id becomes 0, so only a model with terminal id 0 would take such an
    // event. Unknown types pass through without effect.
    const int id = getTerminalIdFromEvt(evt);
    if (id != terminalId) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Ignoring event for terminal " + QString::number(id) +
                                             " (not mine)";
        return;
    }
    if (type == QLatin1String("opened")) {
        handleOpened(evt);
    } else if (type == QLatin1String("data")) {
        handleData(evt);
    } else if (type == QLatin1String("closed")) {
        handleClosed(evt);
    } else if (type == QLatin1String("error")) {
        handleError(evt);
    }
}

void TerminalModel::handleOpened(const QJsonObject& evt)
{
    const bool success = getSuccessFromEvt(evt);
    const QString message = evt.value(QStringLiteral("message")).toString();
    const QJsonValue serviceId = evt.value(QStringLiteral("service_id"));
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Terminal opened response: success=%1, message=%2, "
                                                    "service_id=%3")
                                         .arg(success ? QStringLiteral("true") : QStringLiteral("false"), message,
                                              serviceId.isString() ? serviceId.toString() : QStringLiteral("null"));
    // On failure, m_opened stays false and queued input keeps waiting.
    if (!success) {
        writeToTerminal(QStringLiteral("Failed to open terminal: ") + message + QStringLiteral("\r\n"));
        return;
    }
    m_opened = true;
    // The view may have sized the emulator while the engine was opening the terminal.
    if (m_engineSize.isValid() && QSize(m_terminal->columns(), m_terminal->rows()) != m_engineSize) {
        sendSize(m_terminal->columns(), m_terminal->rows());
    }
    // The flag only mutes emulator replies for the next data event, which holds the replayed
    // output.
    m_replayPending = evt.value(QStringLiteral("replay_terminal_output")).toBool(false) ||
                      message == QLatin1String("Reconnected to existing terminal with pending output");
    if (!m_viewReady && m_terminal->columns() > 0 && m_terminal->rows() > 0) {
        scheduleMarkViewReady();
    }
    // Sends the input buffered before the open and then emits changed, even when nothing was
    // queued.
    startSending(true);

    QList<int> restore;
    if (FFI* connection = ffi) {
        const QJsonArray listed = evt.value(QStringLiteral("persistent_sessions")).toArray();
        for (const QJsonValue& item : listed) {
            const auto id = wholeInt(item);
            // Only whole-number ids that have no model yet are kept, once each.
            if (id && !connection->terminalModels().contains(*id) && !restore.contains(*id)) {
                restore << *id;
            }
        }
        const bool subWindow = connection->context().launch().currentWindowId.has_value();
        // The list goes to another window only from a sub-window, as compact JSON with the peer
        // id.
        if (subWindow && !restore.isEmpty() && windowCall) {
            QJsonArray ids;
            for (int id : restore) {
                ids.append(id);
            }
            const QJsonObject argument{{QStringLiteral("peer_id"), peerId},
                                       {QStringLiteral("persistent_sessions"), ids}};
            windowCall(*connection->context().launch().currentWindowId, QStringLiteral("restore_terminal_sessions"),
                       QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact)));
        }
    }
}

void TerminalModel::handleData(const QJsonObject& evt)
{
    const QJsonValue data = evt.value(QStringLiteral("data"));
    if (data.isUndefined()) {
        return;
    }
    // Any data event consumes the replay flag, including one that fails to decode.
    const bool suppress = m_replayPending;
    m_replayPending = false;
    try {
        const std::optional<QByteArray> output = decodeData(data);
        if (!output) {
            qCDebug(lcTerminal).noquote() << "[TerminalModel] Unknown data type: " + jsonTypeName(data);
            return;
        }
        writeToTerminal(*output, suppress);
    } catch (const std::exception& e) {
        qCDebug(lcTerminal).noquote() << "[TerminalModel] Failed to process terminal data: " +
                                             QString::fromUtf8(e.what());
    }
}

void TerminalModel::handleClosed(const QJsonObject& evt)
{
    // A missing exit code shows as 0.
    writeToTerminal(QStringLiteral("\r\nTerminal closed with exit code: ") +
                    QString::number(getExitCodeFromEvt(evt)) + QStringLiteral("\r\n"));
    m_opened = false;
    notify();
    if (onClosed) {
        // The page may go inside; keep the callback alive for its own call.
        const auto closed = onClosed;
        closed();
    }
}

void TerminalModel::handleError(const QJsonObject& evt)
{
    const QJsonValue message = evt.value(QStringLiteral("message"));
    writeToTerminal(QStringLiteral("\r\nTerminal error: ") +
                    (message.isString() ? message.toString() : QStringLiteral("Unknown error")) +
                    QStringLiteral("\r\n"));
}

void TerminalModel::writeToTerminal(const QString& text, bool suppressTerminalOutput)
{
    if (m_viewReady) {
        writeTerminalChunk(text.toUtf8(), suppressTerminalOutput);
        return;
    }
    // Before the view is ready, output is buffered up to kMaxPendingOutputChars. A chunk of at
    // least that size replaces the buffer with its last kMaxPendingOutputChars characters.
    // Otherwise the oldest chunks are dropped until the total fits, but the newest is always kept
    // even if it is over the limit alone.
    if (text.size() >= kMaxPendingOutputChars) {
        m_pendingOutput = QStringList{text.right(kMaxPendingOutputChars)};
        m_pendingOutputSuppress = QList<bool>{suppressTerminalOutput};
        m_pendingOutputChars = kMaxPendingOutputChars;
        return;
    }
    m_pendingOutput.append(text);
    m_pendingOutputSuppress.append(suppressTerminalOutput);
    m_pendingOutputChars += text.size();
    while (m_pendingOutputChars > kMaxPendingOutputChars && m_pendingOutput.size() > 1) {
        m_pendingOutputChars -= m_pendingOutput.takeFirst().size();
        m_pendingOutputSuppress.removeFirst();
    }
}

void TerminalModel::writeToTerminal(const QByteArray& utf8, bool suppressTerminalOutput)
{
    if (m_viewReady) {
        writeTerminalChunk(utf8, suppressTerminalOutput);
        return;
    }
    // Bytes only become a QString when they have to be buffered.
    writeToTerminal(QString::fromUtf8(utf8), suppressTerminalOutput);
}

void TerminalModel::writeTerminalChunk(QByteArrayView utf8, bool suppress)
{
    if (!suppress) {
        m_terminal->writeBytes(utf8.data(), std::size_t(utf8.size()));
        return;
    }
    // Replies the emulator makes to replayed queries were answered the first time.
    const bool previous = m_suppressingOutput;
    m_suppressingOutput = true;
    // The previous flag is restored on both paths, so a throwing write cannot leave emulator
    // replies muted for good.
    try {
        m_terminal->writeBytes(utf8.data(), std::size_t(utf8.size()));
    } catch (...) {
        m_suppressingOutput = previous;
        throw;
    }
    m_suppressingOutput = previous;
}

void TerminalModel::scheduleMarkViewReady()
{
    // At most one check is pending.
    if (m_disposed || m_viewReady || m_viewReadyScheduled) {
        return;
    }
    m_viewReadyScheduled = true;
    const QPointer<TerminalModel> self(this);
    auto afterFrame = [self] {
        if (!self) {
            return;
        }
        self->m_viewReadyScheduled = false;
        // The size is checked again when the callback runs; if it is still zero, the flag is
        // already cleared so a later resize can schedule another check.
        if (!self->m_disposed && !self->m_viewReady && self->m_terminal->columns() > 0 &&
            self->m_terminal->rows() > 0) {
            self->markViewReady();
        }
    };
    // A frame scheduler, when set, runs the check after a frame; otherwise a zero timer on the
    // event loop runs it.
    if (m_frameScheduler) {
        m_frameScheduler(std::move(afterFrame));
    } else {
        QTimer::singleShot(0, this, std::move(afterFrame));
    }
}

void TerminalModel::markViewReady()
{
    if (m_viewReady) {
        return;
    }
    // m_viewReady is set and the buffers are emptied first, so writes during the flush go straight
    // to the emulator and do not go back into the buffer.
    m_viewReady = true;
    if (m_pendingOutput.isEmpty()) {
        return;
    }
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Flushing %1 buffered chars (%2 chunks)")
                                         .arg(m_pendingOutputChars)
                                         .arg(m_pendingOutput.size());
    const QStringList chunks = std::exchange(m_pendingOutput, {});
    const QList<bool> suppress = std::exchange(m_pendingOutputSuppress, {});
    m_pendingOutputChars = 0;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        // Each chunk keeps its own suppress flag, so replayed output stays muted when it is
        // flushed.
        writeTerminalChunk(chunks[i].toUtf8(), suppress[i]);
    }
}

void TerminalModel::notify()
{
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

void TerminalModel::dispose()
{
    // Repeated calls do nothing, and the destructor calls this again after any earlier explicit
    // dispose.
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    // After this, the emulator and the view's callbacks cannot reach the model. drainInput sees
    // m_disposed and stops, and changed is no longer emitted.
    m_terminal->onOutput = nullptr;
    m_terminal->onResize = nullptr;
    ctrlOneShotActive = nullptr;
    clearCtrlOneShot = nullptr;
    altOneShotActive = nullptr;
    clearAltOneShot = nullptr;
    onResize = nullptr;
    onClosed = nullptr;
    onClipboardWriteBlocked = nullptr;
    onClipboardWriteSucceeded = nullptr;
    m_pendingInput.clear();
    m_pendingOutput.clear();
    m_pendingOutputSuppress.clear();
    m_pendingOutputChars = 0;
    m_viewReadyScheduled = false;
    m_replayPending = false;
    disconnect(this, &TerminalModel::changed, nullptr, nullptr);
}

int TerminalModel::getTerminalIdFromEvt(const QJsonObject& evt)
{
    return intField(evt, QStringLiteral("terminal_id"));
}

int TerminalModel::getExitCodeFromEvt(const QJsonObject& evt)
{
    return intField(evt, QStringLiteral("exit_code"));
}

bool TerminalModel::getSuccessFromEvt(const QJsonObject& evt)
{
    const QJsonValue v = evt.value(QStringLiteral("success"));
    if (v.isUndefined()) {
        qCDebug(lcTerminal) << "[TerminalModel] Event does not contain success";
        return false;
    }
    if (v.isBool()) {
        return v.toBool();
    }
    if (v.isString()) {
        // Comparison ignores case, so "TRUE" counts. Any other text, or a number, gives false.
        return v.toString().toLower() == QLatin1String("true");
    }
    qCDebug(lcTerminal).noquote() << "[TerminalModel] Unexpected success type: " + jsonTypeName(v) +
                                         ", value: " + checkedjson::textForm(v) + ". Expected bool or String.";
    return false;
}
