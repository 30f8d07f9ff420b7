/*
 * Extends the emulator with clipboard writes that remote programs ask for with OSC 52. The
 * emulator reports each private OSC through onPrivateOsc, which the constructor points at
 * handlePrivateOsc. That method checks the command, the permission and the payload. It then either
 * hands the text to the blocked callback or starts writeClipboard detached. writeClipboard awaits
 * the writer and reports success or a blocked write, checking a QPointer first because the
 * terminal may be gone by then.
 */
#include "models/terminal/talvoren_terminal.h"

#include <QByteArray>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include "common/detached.h"
#include "models/terminal/terminal_log.h"

Q_LOGGING_CATEGORY(lcTerminal, "ondaro.terminal")

namespace {

const QRegularExpression& osc52Selection()
{
    // The selection parameter is empty or made only of these characters; the expression is
    // compiled once, on first use.
    static const QRegularExpression re(QStringLiteral("^[cpqs0-7]*$"));
    return re;
}

} // namespace

TalvorenTerminal::TalvorenTerminal(PermissionQuery permissionQuery, TextCallback onWriteBlocked,
                                   TextCallback onWriteSucceeded, ClipboardWriter clipboardWriter, QObject* parent)
    : TerminalEmulator(parent)
    , m_permissionQuery(std::move(permissionQuery))
    , m_onWriteBlocked(std::move(onWriteBlocked))
    , m_onWriteSucceeded(std::move(onWriteSucceeded))
    , m_clipboardWriter(std::move(clipboardWriter))
{
    // OSCs that libvterm does not handle, and OSC 52 from the stream filter, arrive here as a code
    // and its ';'-separated parameters.
    onPrivateOsc = [this](const QString& code, const QStringList& params) { handlePrivateOsc(code, params); };
}

TalvorenTerminal::ClipboardWriter TalvorenTerminal::windowClipboardWriter(WindowContext& ctx)
{
    // Captures `ctx` by reference, so the window context must outlive every terminal holding this
    // writer.
    return [&ctx](QString text) { return writeTerminalClipboard(ctx, std::move(text)); };
}

void TalvorenTerminal::handlePrivateOsc(const QString& code, const QStringList& params)
{
    if (code != QLatin1String("52")) {
        return;
    }
    // Example: "52;c;aGk=" arrives as params ["c", "aGk="]. A payload with one more ';' gives
    // three params and is rejected here.
    if (params.size() != 2 || !osc52Selection().match(params[0]).hasMatch()) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected malformed OSC 52 command";
        return;
    }
    const QString& selection = params[0];
    // "?" asks to read the clipboard, which is always refused.
    if (params[1] == QLatin1String("?")) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected OSC 52 clipboard query";
        return;
    }
    // A terminal built without a permission query counts as denied.
    const TerminalClipboardWritePermission permission =
        m_permissionQuery ? m_permissionQuery() : TerminalClipboardWritePermission::denied;
    if (permission == TerminalClipboardWritePermission::denied) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected unauthorized OSC 52 write";
        return;
    }
    // An empty selection writes the clipboard. One that names 'c' and others, such as "cp", still
    // writes and only logs. One without 'c', such as "p", writes nothing.
    if (!selection.isEmpty()) {
        if (!selection.contains(QLatin1Char('c'))) {
            qCDebug(lcTerminal) << "[TalvorenTerminal] Ignored unsupported OSC 52 selection";
            return;
        }
        if (QString(selection).remove(QLatin1Char('c')).size() > 0) {
            qCDebug(lcTerminal) << "[TalvorenTerminal] Ignored unsupported OSC 52 selections";
        }
    }
    // Decoding comes after the permission check, so a denied write never decodes its payload; a
    // refused payload ends here silently, having been logged by the decoder.
    const std::optional<QString> text = decodeClipboardPayload(params[1]);
    if (!text) {
        return;
    }
    // Undecided: nothing is written, and the decoded text goes to the blocked callback instead.
    if (permission == TerminalClipboardWritePermission::unconfigured) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Blocked OSC 52 write pending consent";
        if (m_onWriteBlocked) {
            m_onWriteBlocked(*text);
        }
        return;
    }
    // The writer and the text are copied into the task, and the QPointer lets the task notice a
    // terminal destroyed before the write finishes.
    runDetached(writeClipboard(QPointer<TalvorenTerminal>(this), m_clipboardWriter, *text),
                QStringLiteral("Failed to write the clipboard: "));
}

std::optional<QString> TalvorenTerminal::decodeClipboardPayload(const QString& payload)
{
    // The length check comes before decoding, so an oversized payload is never decoded.
    if (payload.size() > kMaxPayloadChars) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected oversized OSC 52 payload";
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    bool ascii = true;
    // Any character at 128 or above refuses the payload.
    for (const QChar c : payload) {
        ascii = ascii && c.unicode() < 128;
    }
    if (!ascii || !decoded) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected malformed OSC 52 payload";
        return std::nullopt;
    }
    // Example: "aGk=" decodes to 2 bytes, "hi"; only more than 16777216 decoded bytes are refused.
    if (decoded.decoded.size() > kMaxPayloadBytes) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected oversized OSC 52 payload";
        return std::nullopt;
    }
    // Stateless decodes each payload on its own; invalid UTF-8 sets hasError, and the payload is
    // refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(decoded.decoded);
    if (utf8.hasError()) {
        qCDebug(lcTerminal) << "[TalvorenTerminal] Rejected malformed OSC 52 payload";
        return std::nullopt;
    }
    return text;
}

QCoro::Task<void> TalvorenTerminal::writeClipboard(QPointer<TalvorenTerminal> self, ClipboardWriter writer, QString text)
{
    bool ok = false;
    // A terminal without a writer counts as a failed write and takes the blocked path.
    if (writer) {
        ok = co_await writer(text);
    }
    // Checked after the await, because the terminal can be destroyed while the writer runs.
    if (!self) {
        co_return;
    }
    if (ok) {
        if (self->m_onWriteSucceeded) {
            self->m_onWriteSucceeded(text);
        }
        co_return;
    }
    qCDebug(lcTerminal) << "[TalvorenTerminal] OSC 52 clipboard write requires interaction";
    if (self->m_onWriteBlocked) {
        self->m_onWriteBlocked(text);
    }
}

void TalvorenTerminal::eraseScrollbackOnly()
{
    // lineCount is the saved lines plus the rows, so `count` is the number of saved lines.
    // Example: 124 lines at 24 rows drops 100 and leaves the screen as it is.
    const int count = lineCount() - rows();
    if (count > 0) {
        dropSavedLines(count);
    }
}
