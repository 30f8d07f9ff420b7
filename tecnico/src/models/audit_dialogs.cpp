// Audit notes during and at the end of a connection, and the close confirmation.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "common/clock_timeout.h"
#include "common/detached.h"
#include "common/options.h"
#include "common/ordered_json.h"
#include "common/text_editing_controller.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/tab_controller.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_dialog_parts.h"
#include "models/session_dialogs.h"
#include "utils/http_service.h"

using namespace session_dialogs;

namespace {

// Option key that both gates asking for a note at the end of a connection and stores the ask-again
// checkbox.
const QString kAllowAskForNote = QStringLiteral("allow-ask-for-note");
// Upper bound on waiting for the note upload in storeNote; on timeout the store still completes
// and the dialog closes.
constexpr int kNoteTimeoutMs = 6000;

bool isEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

// Plain-text editor tied to a controller: it starts with the controller's text and pushes every
// edit back after trimming to kNoteMaxLength.
NoteTextField::NoteTextField(TextEditingController* controller, std::function<void()> onEscape, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_controller(controller)
    , m_onEscape(std::move(onEscape))
{
    setObjectName(QStringLiteral("noteField"));
    setPlaceholderText(QStringLiteral("input note here"));
    setTabChangesFocus(true);
    // Room for five text lines plus 12 pixels.
    setMinimumHeight(fontMetrics().lineSpacing() * 5 + 12);
    setPlainText(controller->text());
    moveCursor(QTextCursor::End);
    // Records where the last edit ended (position plus characters added), so enforceLimit cuts
    // overflow from the inserted text; pasting 10 characters at position 40 records 50.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { m_lastEditEnd = position + added; });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        enforceLimit();
        // Compared first so a field and controller already in step are not set again.
        if (m_controller->text() != toPlainText()) {
            m_controller->setText(toPlainText());
        }
    });
}

NoteTextField::~NoteTextField()
{
    // The application filter is removed only if showEvent installed it.
    if (m_filtering) {
        qApp->removeEventFilter(this);
    }
}

void NoteTextField::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    // The application-wide filter is installed once, on the first show, and the field takes focus
    // then.
    if (!m_filtering) {
        // Installed after the dialog's own filter, so it sees the field's keys first.
        m_filtering = true;
        qApp->installEventFilter(this);
        setFocus(Qt::OtherFocusReason);
    }
}

bool NoteTextField::eventFilter(QObject* watched, QEvent* event)
{
    // Handles only key presses and releases aimed at the field itself; all other events go to the
    // base filter.
    if (watched != this || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
        return QPlainTextEdit::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool down = event->type() == QEvent::KeyPress;
    // Return and Enter insert a line break instead of reaching the dialog's submit; the release is
    // consumed too, so neither half of the key reaches other handlers.
    if (isEnter(key)) {
        if (down) {
            insertLineBreak();
        }
        return true;
    }
    // Escape runs onEscape on press; both press and release are consumed.
    if (key->key() == Qt::Key_Escape) {
        if (down && m_onEscape) {
            m_onEscape();
        }
        return true;
    }
    // Other keys continue to normal processing.
    return false;
}

void NoteTextField::insertLineBreak()
{
    // At the selection's base, keeping the selected text.
    QTextCursor cursor = textCursor();
    const int base = cursor.anchor();
    const QString text = toPlainText();
    // A full note gets no line break. Example: text "abcd" with the anchor at 2 becomes "ab",
    // newline, "cd", with the cursor at 3.
    if (text.size() >= kNoteMaxLength) {
        return;
    }
    setPlainText(text.left(base) + QLatin1Char('\n') + text.mid(base));
    // setPlainText resets the cursor, so it is placed after the new break explicitly.
    QTextCursor after(document());
    after.setPosition(base + 1);
    setTextCursor(after);
}

void NoteTextField::enforceLimit()
{
    const QString text = toPlainText();
    const qsizetype excess = text.size() - kNoteMaxLength;
    if (excess <= 0) {
        return;
    }
    // The overflow is cut from what was just typed or pasted, so a full note keeps its own text
    // (cutting the tail would drop the note's last characters instead).
    const qsizetype end = std::clamp<qsizetype>(m_lastEditEnd, excess, text.size());
    qsizetype start = end - excess;
    // A cut starting on a low surrogate moves back one so the whole pair is removed rather than
    // leaving half a character.
    if (start > 0 && text.at(start).isLowSurrogate()) {
        --start;
    }
    // Signals are blocked so the removal does not re-enter textChanged; the calling handler then
    // copies the trimmed text to the controller.
    const QSignalBlocker blocker(this);
    QTextCursor cursor(document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

NoteTextField* buildNoteTextField(TextEditingController* controller, std::function<void()> onEscape)
{
    return new NoteTextField(controller, std::move(onEscape));
}

// Opens the in-session note dialog prefilled with the last audit note; OK sends the note detached
// and closes without waiting, while Cancel and Escape close without sending.
void showAuditDialog(FFI& ffi)
{
    WindowContext& ctx = ffi.context();
    const QUuid sessionId = ffi.sessionId();
    // Held by a shared pointer so the controller outlives this function for the builder and submit
    // closures.
    auto note = std::make_shared<TextEditingController>(ctx.engine().sessionGetLastAuditNote(sessionId));
    (void)ffi.dialogManager.show<bool>(
        [&ctx, sessionId, note](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            NoteTextField* field = buildNoteTextField(note.get(), close.asAction());
            field->setFixedSize(250, 120);
            const auto submit = [&ctx, sessionId, note, close] {
                runDetached(ctx.engine().sessionSendNote(sessionId, note->text()), QStringLiteral("Failed to send the note: "));
                close(true);
            };
            return new CustomAlertDialog(
                ctx, {.title = titleRow(ctx, QString(), QStringLiteral("Note")),
                      .content = field,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(),
                                                              {.isOutline = true}),
                                                 dialogButton(ctx, QStringLiteral("OK"), submit)},
                      .onSubmit = submit,
                      .onCancel = close.asAction()});
        });
}

// True only when the local option allows asking, the session has a conn audit server and an audit
// guid, and no note exists yet; with checkClose, closing must also end the session.
bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool checkClose)
{
    if (!ffi) {
        return false;
    }
    WindowContext& ctx = ffi->context();
    if (!mainGetLocalBoolOptionSync(ctx, kAllowAskForNote)) {
        return false;
    }
    talvoren::TalvorenImpl& engine = ctx.engine();
    const QUuid id = ffi->sessionId();
    if (engine.sessionGetAuditServerSync(id, QStringLiteral("conn")).isEmpty() || engine.sessionGetAuditGuid(id).isEmpty() ||
        !engine.sessionGetLastAuditNote(id).isEmpty()) {
        return false;
    }
    return checkClose ? engine.willSessionCloseCloseSession(id) : true;
}

namespace {

// State shared by the dialog builder, its buttons and storeNote, held by a shared pointer so it
// survives rebuilds of the dialog's widgets.
struct ConnEndState {
    TextEditingController note;
    bool askAgain = false;
    // Set when the option is fixed; the checkbox is then hidden and the option not written.
    bool fixed = false;
    bool submitting = false;
    // Guarded pointers, so widgets from a discarded build are skipped.
    QList<QPointer<QWidget>> disabledWhileSubmitting;
    QPointer<QProgressBar> progress;

    void showSubmitting()
    {
        for (const QPointer<QWidget>& w : disabledWhileSubmitting) {
            if (w) {
                w->setEnabled(!submitting);
            }
        }
        if (progress) {
            progress->setVisible(submitting);
        }
    }
};

// Sends the note (at most 6 s of waiting) and keeps the ask-again choice; false when a store
// was already running.
QCoro::Task<bool> storeNote(WindowContext* ctx, QUuid sessionId, std::shared_ptr<ConnEndState> s)
{
    // Guards against a double submit: a second press while storing returns false, and the caller
    // then neither closes nor reconnects.
    if (s->submitting) {
        co_return false;
    }
    s->submitting = true;
    s->showSubmitting();
    const QString note = s->note.text();
    // An empty note skips the upload but the ask-again choice is still saved.
    if (!note.isEmpty()) {
        const QString guid = ctx->engine().sessionGetAuditGuid(sessionId);
        try {
            co_await withClockTimeout(ctx->clock(), updateAuditNoteByGuid(*ctx, guid, note), kNoteTimeoutMs,
                                      QStringLiteral("updateAuditNoteByGuid timeout after 6s"));
        } catch (const ClockTimeoutError& e) {
            qCDebug(lcSessionDialogs).noquote() << e.what();
        }
    }
    if (!s->fixed) {
        co_await mainSetLocalBoolOption(*ctx, kAllowAskForNote, s->askAgain);
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI& ffi, std::optional<QString> type,
                                                      std::optional<QString> title, std::optional<QString> text)
{
    // No type means a plain close request: the box shows a close confirmation, adds a Cancel
    // button, and closing must actually end the session.
    const bool closeRequest = !type.has_value();
    // Returning false means the close was not cancelled.
    if (!allowAskForNoteAtEndOfConnection(&ffi, closeRequest)) {
        co_return false;
    }
    WindowContext* ctx = &ffi.context();
    const QPointer<FFI> bundle(&ffi);
    const QUuid sessionId = ffi.sessionId();
    // Other dialogs of the session are dismissed before this one is shown.
    ffi.dialogManager.dismissAll();
    auto s = std::make_shared<ConnEndState>();
    s->askAgain = mainGetLocalBoolOptionSync(*ctx, kAllowAskForNote);
    s->fixed = isOptionFixed(*ctx, kAllowAskForNote);
    const QString boxType = closeRequest ? QStringLiteral("info") : type.value_or(QString());
    const QString boxTitle = closeRequest ? QStringLiteral("Close") : title.value_or(QString());
    const QString boxText = closeRequest ? QStringLiteral("Are you sure to close the connection?") : text.value_or(QString());

    DialogBuilder<bool> builder = [ctx, bundle, sessionId, s, closeRequest, boxType, boxTitle, boxText](
                                      const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        // The builder may run again; the list is rebuilt so it holds only this build's buttons.
        s->disabledWhileSubmitting.clear();
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(msgboxContent(*ctx, boxType, boxTitle, boxText));
        // Cancel, Escape in the field and the dialog's cancel close with true, meaning cancelled,
        // without storing the note.
        const auto closeTrue = [close] { close(true); };
        column->addWidget(buildNoteTextField(&s->note, closeTrue));
        if (!s->fixed) {
            QCheckBox* ask = checkBox(*ctx, QStringLiteral("note-at-conn-end-tip"), s->askAgain, QStringLiteral("askAgain"));
            QObject::connect(ask, &QCheckBox::toggled, ask, [s](bool on) { s->askAgain = on; });
            column->addWidget(ask);
        }
        s->progress = new QProgressBar(content);
        s->progress->setObjectName(QStringLiteral("noteProgress"));
        // A 0..0 range gives an indeterminate busy bar, shown only while submitting.
        s->progress->setRange(0, 0);
        s->progress->setVisible(s->submitting);
        column->addWidget(s->progress);

        // Store, close with the answer, then (Retry, relay) reconnect.
        const auto finish = [ctx, bundle, sessionId, s, close](bool answer, std::optional<bool> reconnectRelay) {
            // Each returned action runs storeNote detached; only a store that actually started
            // closes the dialog, so repeated presses close it once.
            return [ctx, bundle, sessionId, s, close, answer, reconnectRelay] {
                runDetached(
                    [](WindowContext* c, QPointer<FFI> b, QUuid id, std::shared_ptr<ConnEndState> st, DialogClose<bool> cl,
                       bool a, std::optional<bool> relay) -> QCoro::Task<void> {
                        if (!co_await storeNote(c, id, st)) {
                            co_return;
                        }
                        cl(a);
                        // Reconnects only for Retry or relay and only while the bundle still
                        // exists; the flag selects relay.
                        if (relay && b) {
                            b->ffiModel.reconnect(b->dialogManager, id, *relay);
                        }
                    }(ctx, bundle, sessionId, s, close, answer, reconnectRelay),
                    QStringLiteral("Failed to store the note: "));
            };
        };
        // OK answers false: not cancelled.
        QPushButton* ok = dialogButton(*ctx, QStringLiteral("OK"), finish(false, std::nullopt));
        s->disabledWhileSubmitting << ok;
        QList<QWidget*> buttons{ok};
        if (boxType == QLatin1String("relay-hint") || boxType == QLatin1String("relay-hint2")) {
            // Retry and relay buttons are not disabled while submitting, but storeNote refuses a
            // second run.
            buttons << dialogButton(*ctx, QStringLiteral("Retry"), finish(true, false));
        }
        if (boxType == QLatin1String("relay-hint2")) {
            buttons << dialogButton(*ctx, QStringLiteral("Connect via relay"), finish(true, true));
        }
        if (closeRequest) {
            QPushButton* cancel = dialogButton(*ctx, QStringLiteral("Cancel"), closeTrue, {.isOutline = true});
            s->disabledWhileSubmitting << cancel;
            buttons << cancel;
        }
        s->showSubmitting();
        return new CustomAlertDialog(*ctx, {.content = content,
                                            .actions = buttons,
                                            .onSubmit = finish(false, std::nullopt),
                                            .onCancel = closeTrue});
    };
    // A dialog dismissed without an answer counts as not cancelled.
    const std::optional<bool> answer = co_await ffi.dialogManager.show<bool>(std::move(builder));
    co_return answer.value_or(false);
}

// Finds the tab's session bundle by key; a missing tab, a page that does not provide a bundle, or
// an exception logs and returns false.
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(QString tabId, DesktopTabController& controller)
{
    FFI* ffi = nullptr;
    for (const TabInfo& tab : controller.tabs()) {
        if (tab.key == tabId) {
            if (const auto* source = dynamic_cast<const SessionBundleSource*>(tab.page.data())) {
                ffi = source->sessionBundle();
            }
            break;
        }
    }
    if (!ffi) {
        qCDebug(lcSessionDialogs).noquote() << "Failed to show audit dialog: no session for the tab " + tabId;
        co_return false;
    }
    try {
        const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(*ffi);
        co_return cancelled;
    } catch (const std::exception& e) {
        qCDebug(lcSessionDialogs).noquote() << "Failed to show audit dialog: " << e.what();
        co_return false;
    }
}

// Sends guid and note as JSON in a PUT to the API server's audit endpoint; an empty server, a
// non-200 status and exceptions are only logged, never thrown, so callers cannot tell success from
// failure.
QCoro::Task<void> updateAuditNoteByGuid(WindowContext& ctx, QString guid, QString note)
{
    qCDebug(lcSessionDialogs).noquote() << "Updating audit note for GUID: " + guid + ", note: " + note;
    try {
        const QString api = co_await ctx.engine().mainGetApiServer();
        if (api.isEmpty()) {
            qCDebug(lcSessionDialogs).noquote() << "API server is empty, cannot update audit note";
            co_return;
        }
        http::Headers headers = http::getHttpHeaders(ctx);
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // Keys are written in order, guid then note.
        const QString body = QString::fromUtf8(orderedObject({{"guid", guid}, {"note", note}}));
        const http::Response response = co_await http::put(ctx, api + QStringLiteral("/api/audit"), headers, body);
        if (response.statusCode == 200) {
            qCDebug(lcSessionDialogs).noquote() << "Successfully updated audit note for GUID: " + guid;
        } else {
            qCDebug(lcSessionDialogs).noquote() << "Failed to update audit note. Status: " + QString::number(response.statusCode) +
                                                       ", Body: " + http::decode_http_response(response);
        }
    } catch (const std::exception& e) {
        qCDebug(lcSessionDialogs).noquote() << "Error updating audit note: " << e.what();
    }
}

// When a note may be asked, the note dialog replaces the plain confirmation and the session closes
// unless cancelled; otherwise a confirmation box closes it on OK.
void clientClose(const QUuid& sessionId, FFI& ffi)
{
    if (allowAskForNoteAtEndOfConnection(&ffi, true)) {
        runDetached(
            [](QPointer<FFI> bundle) -> QCoro::Task<void> {
                const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(*bundle);
                // The bundle is checked after the await because it may be gone by then.
                if (!cancelled && bundle) {
                    closeSessionOf(bundle->dialogManager);
                }
            }(QPointer<FFI>(&ffi)),
            QStringLiteral("Failed to ask for the note: "));
        return;
    }
    // Guarded so a submit after the bundle is destroyed does nothing.
    QPointer<FFI> bundle(&ffi);
    msgBox(sessionId, QStringLiteral("info"), QStringLiteral("Close"), QStringLiteral("Are you sure to close the connection?"),
           QString(), ffi.dialogManager, {.onSubmit = [bundle] {
               if (bundle) {
                   closeSessionOf(bundle->dialogManager);
               }
           }});
}
