/*
 * Runs the dialog that records a new keyboard shortcut for one action. A RecordingCapture sits in
 * a CustomAlertDialog built by showRecordingDialog; while shown, it installs an application-wide
 * event filter and takes every key event aimed at the dialog. Each key updates the window's
 * HardwareKeyboard state, and each key down becomes a RecordedKeyDown fed to a ShortcutRecording.
 * refresh then redraws the combination, the status line and the save button from that recording
 * and from any conflict among the given bindings. Save closes the dialog with the binding and its
 * conflict; Escape or Cancel closes it with nothing.
 */
#include "desktop/widgets/keyboard_shortcuts/recording_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/shortcut_recording.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"
#include "models/input/hardware_keyboard.h"

namespace {

// Keys that only change others or lock them: pressed alone they are no unsupported key.
bool isModifierOrLock(PhysicalKey physical, int qtKey)
{
    constexpr PhysicalKey kCapsLock = 0x70039;
    constexpr PhysicalKey kScrollLock = 0x70047;
    constexpr PhysicalKey kNumLock = 0x70053;
    // Lock keys are matched by physical code as well as by Qt key, so either source identifies
    // them.
    if (hid::isModifier(physical) || physical == kCapsLock || physical == kScrollLock || physical == kNumLock) {
        return true;
    }
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

QString keyLabel(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_AltGr) {
        return QStringLiteral("AltGr");
    }
    // A key Qt cannot name falls back to the typed text, trimmed, which may be empty.
    if (key != 0 && key != Qt::Key_unknown) {
        const QString label = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!label.isEmpty()) {
            return label;
        }
    }
    return event.text().trimmed();
}

// The capture area: takes the keyboard while the dialog is open and keeps every key to itself.
class RecordingCapture final : public QWidget {
public:
    RecordingCapture(WindowContext& ctx, QString actionId, std::function<QString(const QString&)> labelFor,
                     QList<QJsonObject> bindings, DialogClose<RecordingResult> close)
        : m_ctx(ctx)
        , m_actionId(std::move(actionId))
        , m_labelFor(std::move(labelFor))
        , m_bindings(std::move(bindings))
        , m_close(std::move(close))
    {
        setObjectName(QStringLiteral("recordingCapture"));
        setFocusPolicy(Qt::StrongFocus);
        setMinimumWidth(380);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* instruction = new QLabel(translate(ctx, QStringLiteral("shortcut-recording-instruction")), this);
        instruction->setWordWrap(true);
        layout->addWidget(instruction);
        m_combo = new QLabel(this);
        m_combo->setObjectName(QStringLiteral("recordingCombination"));
        m_combo->setAlignment(Qt::AlignCenter);
        m_combo->setFrameShape(QFrame::Box);
        m_combo->setMinimumHeight(56);
        QFont big = m_combo->font();
        big.setPixelSize(20);
        big.setWeight(QFont::DemiBold);
        m_combo->setFont(big);
        layout->addWidget(m_combo);
        m_status = new QLabel(this);
        m_status->setObjectName(QStringLiteral("recordingStatus"));
        m_status->setWordWrap(true);
        layout->addWidget(m_status);
    }

    ~RecordingCapture() override
    {
        // Qt ignores removing a filter that was never installed, so this holds whether or not the
        // capture was ever shown.
        if (auto* app = QApplication::instance()) {
            app->removeEventFilter(this);
        }
    }

    void setSaveButton(QPushButton* button)
    {
        m_save = button;
        refresh();
    }

    void save()
    {
        // Nothing happens while the recording cannot be saved; refresh also disables the button
        // then.
        if (!m_recording.canSave()) {
            return;
        }
        // The conflict travels with the binding, so the caller learns which action already had
        // this combination.
        m_close(RecordingResult{m_recording.binding(m_actionId), conflict()});
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Installed after the dialog frame's own filter, so it sees the keys first (Tab and
        // Enter are keys to bind here).
        QApplication::instance()->removeEventFilter(this);
        QApplication::instance()->installEventFilter(this);
        setFocus(Qt::OtherFocusReason);
        // Focus is set again on the next event loop turn, after the rest of the show has been
        // handled; the QPointer skips this if the capture is gone by then.
        QTimer::singleShot(0, this, [self = QPointer<RecordingCapture>(this)] {
            if (self) {
                self->setFocus(Qt::OtherFocusReason);
            }
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
            return false;
        }
        // Every key sent anywhere in the dialog is the capture's, whichever control has the focus.
        QWidget* scope = this;
        // The nearest CustomAlertDialog ancestor is the scope; without one, only the capture and
        // its children count.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (qobject_cast<CustomAlertDialog*>(w)) {
                scope = w;
                break;
            }
        }
        // Keys aimed at non-widgets or at widgets outside the scope pass on untouched.
        if (!watched->isWidgetType() || (watched != scope && !scope->isAncestorOf(static_cast<QWidget*>(watched)))) {
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            // Accepting the override blocks window shortcuts, and returning true stops the event
            // here.
            event->accept();
            return true;
        }
        // Releases are consumed too, so the keyboard state sees them.
        onKey(*static_cast<QKeyEvent*>(event));
        return true;
    }

private:
    void onKey(const QKeyEvent& event)
    {
        const std::optional<UiKeyEvent> key = uiKeyEventFrom(event);
        // Events that yield no UiKeyEvent are still swallowed by the filter but change nothing.
        if (!key) {
            return;
        }
        HardwareKeyboard& keyboard = HardwareKeyboard::of(m_ctx);
        // The state is updated for both downs and ups, so the modifiers read below are the ones
        // held now.
        keyboard.onKeyEvent(*key);
        if (!key->isDown()) {
            return;
        }
        // Escape closes with no result and can never itself be recorded.
        if (event.key() == Qt::Key_Escape) {
            m_close();
            return;
        }
        const HardwareKeyboardState state = keyboard.state();
        RecordedKeyDown down;
        if (state.altPressed()) {
            down.mods.insert(QStringLiteral("alt"));
        }
        if (state.shiftPressed()) {
            down.mods.insert(QStringLiteral("shift"));
        }
        if (state.controlPressed()) {
            // Control is stored as "primary". Ctrl+Shift+K gives the mods {shift, primary}, a key
            // name from the event and the label from keyLabel.
            down.mods.insert(QStringLiteral("primary"));
        }
        down.keyName = shortcutKeyNameForEvent(*key);
        down.label = keyLabel(event);
        down.modifierOrLock = isModifierOrLock(key->physicalKey, event.key());
        down.altGraphHeld = state.altGraphPressed;
        down.altGraphLabel = QStringLiteral("AltGr");
        m_recording.keyDown(down);
        refresh();
    }

    std::optional<QString> conflict() const
    {
        // No conflict is looked for until a key and at least one modifier are recorded.
        if (!m_recording.keyName || m_recording.mods.isEmpty()) {
            return std::nullopt;
        }
        return conflictingShortcutAction(m_bindings, m_actionId, *m_recording.keyName, m_recording.mods);
    }

    void refresh()
    {
        const std::optional<QString> combo = m_recording.comboText();
        // Until a key is recorded, the box shows the press-keys tip in the hint style.
        m_combo->setText(combo.value_or(translate(m_ctx, QStringLiteral("shortcut-recording-press-keys-tip"))));
        if (m_recording.keyName) {
            clearTextRole(m_combo);
        } else {
            setTextRole(m_combo, TextRole::hint);
        }

        const std::optional<QString> clash = conflict();
        QString text;
        TextRole role = TextRole::hint;
        // The status only needs to know whether a clash exists; the conflict text below names the
        // other action through m_labelFor.
        switch (shortcutRecordingStatus(m_recording, clash.has_value())) {
        case ShortcutRecordingStatus::unsupportedKey:
            // The "{}" in the translated text is replaced by the unsupported key's label.
            text = QStringLiteral("✖ ") + translate(m_ctx, QStringLiteral("shortcut-key-not-supported"))
                                              .replace(QStringLiteral("{}"), *m_recording.unsupportedLabel);
            role = TextRole::error;
            break;
        case ShortcutRecordingStatus::mustIncludeModifiers:
            text = QStringLiteral("✖ ") + translate(m_ctx, QStringLiteral("shortcut-must-include-modifiers"))
                                              .replace(QStringLiteral("{}"), QStringLiteral("Ctrl / Alt / Shift"));
            role = TextRole::error;
            break;
        case ShortcutRecordingStatus::conflict:
            text = QStringLiteral("⚠ ") + translate(m_ctx, QStringLiteral("shortcut-already-bound-to")) + u' ' + u'"'
                + m_labelFor(*clash) + u'"';
            role = TextRole::warning;
            break;
        case ShortcutRecordingStatus::valid:
            text = QStringLiteral("✔ ") + translate(m_ctx, QStringLiteral("Valid"));
            role = TextRole::success;
            break;
        case ShortcutRecordingStatus::pressKeys:
            text = translate(m_ctx, QStringLiteral("shortcut-recording-press-keys-tip"));
            break;
        }
        m_status->setText(text);
        setTextRole(m_status, role);

        if (m_save) {
            // The button reads Replace when the combination is bound elsewhere, and it is enabled
            // only when the recording can be saved.
            m_save->setText(translate(m_ctx, clash ? QStringLiteral("Replace") : QStringLiteral("Save")));
            m_save->setEnabled(m_recording.canSave());
        }
    }

    WindowContext& m_ctx;
    QString m_actionId;
    std::function<QString(const QString&)> m_labelFor;
    QList<QJsonObject> m_bindings;
    DialogClose<RecordingResult> m_close;
    ShortcutRecording m_recording;
    QLabel* m_combo = nullptr;
    QLabel* m_status = nullptr;
    QPointer<QPushButton> m_save;
};

} // namespace

QCoro::Task<std::optional<RecordingResult>> showRecordingDialog(WindowContext& ctx, QString actionId,
                                                                QString actionLabel,
                                                                std::function<QString(const QString&)> labelFor,
                                                                QList<QJsonObject> bindings)
{
    FFI* ffi = globalFFI(ctx);
    // Without the FFI bundle there is no dialog manager, so no dialog opens and the answer is
    // empty.
    if (!ffi) {
        co_return std::nullopt;
    }
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    const DialogBuilder<RecordingResult> builder =
        [&ctx, actionId, actionLabel, labelFor, bindings](const DialogSetState&, const DialogClose<RecordingResult>& close,
                                                           QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(ctx, QStringLiteral("Set shortcut")) + QStringLiteral(": ") + actionLabel);
        title->setObjectName(QStringLiteral("dialogTitleText"));
        // The capture gets copies of the values the builder captured; the context is held by
        // reference, so it has to outlive the dialog.
        auto* capture = new RecordingCapture(ctx, actionId, labelFor, bindings, close);
        QPointer<RecordingCapture> guard(capture);
        auto* cancel = dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true});
        // The guard makes a click after the capture is gone do nothing.
        auto* save = dialogButton(ctx, QStringLiteral("Save"), [guard] {
            if (guard) {
                guard->save();
            }
        });
        save->setObjectName(QStringLiteral("recordingSave"));
        capture->setSaveButton(save);
        return new CustomAlertDialog(ctx, {.title = title,
                                           .content = capture,
                                           .actions = QList<QWidget*>{cancel, save},
                                           .onCancel = close.asAction()});
    };
    // Clicks outside the dialog do not dismiss it, so a stray click cannot end the recording.
    const std::optional<RecordingResult> result =
        co_await ffi->dialogManager.show<RecordingResult>(builder, {.clickMaskDismiss = false});
    // An empty optional means the dialog closed without a result.
    co_return std::optional<RecordingResult>(result);
}
