/*
 * Builds the session toolbar's buttons and drop-down menus for control actions, keyboard settings,
 * chat, the voice call, recording and closing. Each submenu button gets a callback that returns
 * its entries, either at once or from a coroutine, as a vector of button, radio, checkbox, divider
 * or widget entries. Every callback holds the session bundle as a QPointer and checks it before
 * use, and coroutines check it again after each await, because the session can close while a menu
 * is open or a call is pending. Engine calls run as detached coroutines, each with its own error
 * prefix. VoiceCallMenu and RecordMenu redraw through refresh(), which runs once in the
 * constructor and again on each model change signal.
 */
#include "desktop/widgets/toolbar_action_menus.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "common/detached.h"
#include "common/formatting.h"
#include "common/shortcut_display.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "models/session_dialogs.h"
#include "desktop/widgets/session_menu_model.h"
#include "desktop/widgets/setting_controls.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/theme.h"
#include "models/ffi_bundle.h"
#include "models/session_dialogs.h"

// Declares the logging category that reports an input-source list that does not decode.
Q_DECLARE_LOGGING_CATEGORY(lcSessionMenu)

namespace {

using Entries = std::vector<ToolbarMenuEntry>;

// The toolkit's red accent, and red while hovered.
const QColor kRedAccent(0xFFFF5252u);
const QColor kRed(0xFFF44336u);

// Turns a toggle description into a checkbox entry, passing its label, current value and change
// callback through unchanged.
ToolbarMenuEntry check(const TToggleMenu& t)
{
    return {CkbMenuButton{t.child, t.value, t.onChanged}};
}

// Walks from the parent up to the top-level widget and closes every QMenu on the way, so a nested
// submenu and all the menus that opened it close together. A null widget closes nothing.
void closeMenusAbove(QWidget* w)
{
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(p)) {
            menu->close();
        }
    }
}

// "OS Password" with its edit button: two buttons in one row, so the edit press never runs
// the row's action.
ToolbarMenuEntry osPasswordEntry(const TTextMenu& e, QPointer<FFI> ffi)
{
    // The entry is a factory that the menu calls with its parent when it builds the row. The text
    // entry is captured by value and the bundle as a QPointer.
    return {MenuWidgetEntry{[e, ffi](QWidget* parent) -> QWidget* {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("osPasswordEntry"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 8, 0);
        layout->setSpacing(0);
        // A tool button centres its text whatever the style sheet says; a flat push button
        // keeps it at the left like the menu's other entries.
        auto* main = new QPushButton(e.child, row);
        main->setObjectName(QStringLiteral("osPasswordAction"));
        main->setFlat(true);
        main->setProperty("buttonStyle", QStringLiteral("plain"));
        main->setFocusPolicy(Qt::NoFocus);
        main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        main->setMinimumHeight(32);
        // Drawn like the menu's own entries, not like the window's filled buttons.
        main->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; }"));
        auto* edit = new QToolButton(row);
        edit->setObjectName(QStringLiteral("osPasswordEdit"));
        edit->setAutoRaise(true);
        // The menu is a window of its own, without the session window's palette: the glyph takes
        // the theme's text colour.
        const bool dark = ffi && ffi->context().theme().isDark();
        edit->setIcon(QIcon(app_icons::pixmap(QStringLiteral("edit"), MyTheme::palette(dark).color(QPalette::WindowText),
                                              int(24 * 0.8), row->devicePixelRatioF())));
        layout->addWidget(main, 1);
        layout->addWidget(edit);
        // Shared by both buttons. It runs the dismiss callback, closes the whole chain of menus,
        // and only then runs the action. An empty action just closes the menus.
        const auto run = [row, ffi](const std::function<void()>& action) {
            menuDismissCallback(ffi);
            closeMenusAbove(row);
            if (action) {
                action();
            }
        };
        // Each button captures its own handler: the main button takes onPressed and the edit
        // button takes onTrailingPressed. Both connections use the row as context, so they end
        // when the row is destroyed.
        QObject::connect(main, &QPushButton::clicked, row, [run, on = e.onPressed] { run(on); });
        QObject::connect(edit, &QToolButton::clicked, row, [run, on = e.onTrailingPressed] { run(on); });
        return row;
    }}};
}

// Maps each control description to an entry. A divider flag gives a divider, a trailing action
// gives the two-button password row, and anything else gives a plain button.
Entries controlEntries(WindowContext& ctx, FFI& ffi, const QString& id, QWidget* context)
{
    Entries v;
    for (const TTextMenu& e : toolbarControls(context, id, ffi)) {
        if (e.divider) {
            v.push_back({MenuDivider{}});
        } else if (e.onTrailingPressed) {
            v.push_back(osPasswordEntry(e, &ffi));
        } else {
            QString label = e.child;
            // The bound key combination, shown at the right in the hint style of menus.
            if (!e.actionId.isEmpty()) {
                if (const std::optional<QString> keys = ShortcutDisplay::formatFor(ctx, e.actionId)) {
                    // The tab separates the label from the key text. When no combination is bound,
                    // the label stays as it is.
                    label += QLatin1Char('\t') + *keys;
                }
            }
            v.push_back({ToolbarMenuButton{label, e.onPressed}});
        }
    }
    return v;
}

// One keyboard mode: the value sent to the engine and its untranslated label. The order of
// kInputModes sets the order of the menu.
struct InputMode {
    const char* mode;
    const char* label;
};
const InputMode kInputModes[] = {{"legacy", "Legacy mode"}, {"map", "Map mode"}, {"translate", "Translate mode"}};

// Sets the session's keyboard mode, then refreshes the input model's copy. The refresh is skipped
// if the bundle was destroyed during the first await.
QCoro::Task<void> chooseKeyboardMode(QPointer<FFI> ffi, QString mode)
{
    if (!ffi) {
        co_return;
    }
    co_await ffi->context().engine().sessionSetKeyboardMode(ffi->sessionId(), mode);
    if (ffi) {
        co_await ffi->inputModel.updateKeyboardMode();
    }
}

// Stores the input source, rechecks the desktop keyboard mode, then refreshes the input model.
// Each step runs only if the bundle survived the step before it.
QCoro::Task<void> chooseInputSource(QPointer<FFI> ffi, QString source)
{
    if (!ffi) {
        co_return;
    }
    co_await ffi->context().stateGlobal().setInputSource(ffi->sessionId(), source);
    if (!ffi) {
        co_return;
    }
    co_await ffi->ffiModel.checkDesktopKeyboardMode();
    if (ffi) {
        co_await ffi->inputModel.updateKeyboardMode();
    }
}

// Flips a session toggle and reads it back; no answer counts as `chosen`.
QCoro::Task<bool> flipAndRead(QPointer<FFI> ffi, QString option, bool chosen)
{
    // The bundle is used without a null check, so callers check it before calling. The option is
    // toggled rather than set, so the result depends on the engine's state, and chosen is only the
    // fallback.
    talvoren::TalvorenImpl& engine = ffi->context().engine();
    const QUuid sid = ffi->sessionId();
    co_await engine.sessionToggleOption(sid, option);
    const std::optional<bool> now = co_await engine.sessionGetToggleOption(sid, option);
    // For example, if the read returns no value and chosen is true, the result is true.
    co_return now.value_or(chosen);
}

// Flips view-only and stores what the engine reports for it. It then reads show-my-cursor back as
// well and stores that, falling back to v when there is no answer.
QCoro::Task<void> setViewMode(QPointer<FFI> ffi, QString id, bool v)
{
    if (!ffi) {
        co_return;
    }
    const bool viewOnly = co_await flipAndRead(ffi, QStringLiteral("view-only"), v);
    if (!ffi) {
        co_return;
    }
    ffi->ffiModel.setViewOnly(id, viewOnly);
    const std::optional<bool> cursor =
        co_await ffi->context().engine().sessionGetToggleOption(ffi->sessionId(), QStringLiteral("show-my-cursor"));
    if (ffi) {
        ffi->ffiModel.setShowMyCursor(cursor.value_or(v));
    }
}

// Flips show-my-cursor and stores the value read back.
QCoro::Task<void> setShowMyCursor(QPointer<FFI> ffi, QString id, bool v)
{
    if (!ffi) {
        co_return;
    }
    const bool shown = co_await flipAndRead(ffi, QStringLiteral("show-my-cursor"), v);
    if (!ffi) {
        co_return;
    }
    ffi->ffiModel.setShowMyCursor(shown);
    // Showing the local cursor to the peer always puts the session into view-only mode.
    if (shown && !ffi->ffiModel.viewOnly) {
        // v is the fallback here too when the view-only read gives no answer.
        const bool viewOnly = co_await flipAndRead(ffi, QStringLiteral("view-only"), v);
        if (ffi) {
            ffi->ffiModel.setViewOnly(id, viewOnly);
        }
    }
}

// Builds the keyboard menu in the numbered sections below. Each section reads state from the
// engine and the session model. In view-only mode, most callbacks are passed empty instead of the
// handler.
QCoro::Task<Entries> keyboardEntries(QPointer<FFI> ffi, QString id)
{
    Entries v;
    if (!ffi) {
        co_return v;
    }
    WindowContext* ctx = &ffi->context();
    talvoren::TalvorenImpl& engine = ctx->engine();
    const QUuid sid = ffi->sessionId();
    // "legacy" is the current mode when the engine reports none.
    const QString mode = (co_await engine.sessionGetKeyboardMode(sid)).value_or(QStringLiteral("legacy"));
    if (!ffi) {
        co_return v;
    }
    const FfiModel& model = ffi->ffiModel;
    const PeerInfo& pi = model.pi;
    const bool viewOnly = model.viewOnly;
    // The copy that the entries' callbacks capture, so each one can check the session before
    // acting.
    QPointer<FFI> bundle = ffi;

    // 1. Keyboard modes.
    std::optional<QString> only;
    // For this input source, only the first supported mode of "map" and then "legacy" is offered.
    // If neither is supported, only stays empty and every supported mode is listed.
    if (ctx->stateGlobal().getInputSource() == QLatin1String("Input source 2")) {
        for (const char* m : {"map", "legacy"}) {
            if (engine.sessionIsKeyboardModeSupported(sid, QString::fromLatin1(m))) {
                only = QString::fromLatin1(m);
                break;
            }
        }
    }
    // For Wayland peers, only map mode is listed.
    const bool wayland = pi.platformAdditions.value(QStringLiteral("is_wayland")).toBool();
    for (const InputMode& m : kInputModes) {
        const QString value = QString::fromLatin1(m.mode);
        // A mode is skipped if it differs from the single allowed mode, if the engine does not
        // support it for this session, or if the peer runs Wayland and the mode is not map.
        if ((only && *only != value) || !engine.sessionIsKeyboardModeSupported(sid, value) ||
            (wayland && value != QLatin1String("map"))) {
            continue;
        }
        QString label = translate(*ctx, QString::fromLatin1(m.label));
        if (value == QLatin1String("translate")) {
            // The suffix is added after translation, so it stays untranslated.
            label += QStringLiteral(" beta");
        }
        v.push_back({RdoMenuButton{label, value, mode,
                                   viewOnly ? std::function<void(const QString&)>()
                                            : [bundle](const QString& chosen) {
                                                  runDetached(chooseKeyboardMode(bundle, chosen),
                                                              QStringLiteral("Failed to set the keyboard mode: "));
                                              }}});
    }

    // 2. The local keyboard's layout type, for Mac peers.
    const QString local = getLocalPlatformForKBLayoutType(pi.platform);
    // An empty platform string leaves out the whole section, divider included.
    if (!local.isEmpty()) {
        v.push_back({MenuDivider{}});
        const QIcon settings(app_icons::pixmap(QStringLiteral("settings"), Qt::gray, 16));
        v.push_back({ToolbarMenuButton{translate(*ctx, QStringLiteral("Local keyboard type")) + QStringLiteral(": ") +
                                           kbLayoutType(*ctx).value(),
                                       viewOnly ? std::function<void()>()
                                                : [bundle, local] {
                                                      if (bundle) {
                                                          showKBLayoutTypeChooser(local, bundle->dialogManager);
                                                      }
                                                  },
                                       settings}});
    }

    // 3. Input sources.
    const QString sources = engine.mainSupportedInputSource();
    if (!sources.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(sources.toUtf8(), &error);
        // If the text is not an array, a debug message is logged and the section is skipped.
        if (!doc.isArray()) {
            qCDebug(lcSessionMenu).noquote()
                << QStringLiteral("Failed to decode %1, %2").arg(sources, error.errorString());
        } else if (doc.array().size() >= 2) {
            v.push_back({MenuDivider{}});
            const QString current = ctx->stateGlobal().getInputSource();
            for (const QJsonValue& item : doc.array()) {
                const QJsonArray pair = item.toArray();
                // Element 1 is the label shown after translation, and element 0 is the value. The
                // stored current source marks the selected radio entry.
                v.push_back({RdoMenuButton{translate(*ctx, pair.at(1).toString()), pair.at(0).toString(), current,
                                           viewOnly ? std::function<void(const QString&)>()
                                                    : [bundle](const QString& chosen) {
                                                          runDetached(chooseInputSource(bundle, chosen),
                                                                      QStringLiteral("Failed to set the input source: "));
                                                      }}});
            }
        }
    }

    // 4. A divider; 5. view mode; 6. showing the local cursor.
    v.push_back({MenuDivider{}});
    // View mode can be changed only when the peer's version is at least 1.2.0 and model.keyboard()
    // is true. Otherwise the checkbox gets no callback.
    const bool viewModeEnabled = versionCmp(*ctx, pi.version, QStringLiteral("1.2.0")) >= 0 && model.keyboard();
    v.push_back({CkbMenuButton{translate(*ctx, QStringLiteral("View Mode")), viewOnly,
                               viewModeEnabled ? std::function<void(bool)>([bundle, id](bool on) {
                                   runDetached(setViewMode(bundle, id, on), QStringLiteral("Failed to set view mode: "));
                               })
                                               : std::function<void(bool)>()}});
    // Offered only for Windows, Mac OS and Linux peers. Unlike the entries above, this callback is
    // set even in view-only mode.
    if (pi.platform == QLatin1String("Windows") || pi.platform == QLatin1String("Mac OS") ||
        pi.platform == QLatin1String("Linux")) {
        v.push_back({CkbMenuButton{translate(*ctx, QStringLiteral("Show my cursor")), model.showMyCursor,
                                   [bundle, id](bool on) {
                                       runDetached(setShowMyCursor(bundle, id, on),
                                                   QStringLiteral("Failed to show my cursor: "));
                                   }}});
    }

    // 7. A divider; 8. the keyboard and mouse toggles.
    v.push_back({MenuDivider{}});
    const QList<TToggleMenu> toggles = toolbarKeyboardToggles(*ffi);
    for (const TToggleMenu& t : toggles) {
        v.push_back(check(t));
    }
    // The closing divider is added only when some toggles were added.
    if (!toggles.isEmpty()) {
        v.push_back({MenuDivider{}});
    }

    // 9. Trackpad speed.
    if (model.keyboard()) {
        v.push_back({ToolbarMenuButton{translate(*ctx, QStringLiteral("Trackpad speed")),
                                       viewOnly ? std::function<void()>()
                                                : [bundle] {
                                                      if (bundle) {
                                                          trackpadSpeedDialog(bundle->sessionId(), *bundle);
                                                      }
                                                  }}});
    }

    // 10. The phone's buttons.
    if (pi.platform == QLatin1String("Android") && versionCmp(*ctx, pi.version, QStringLiteral("1.2.7")) >= 0) {
        v.push_back({MenuDivider{}});
        using Action = QCoro::Task<void> (InputModel::*)();
        const std::pair<const char*, Action> actions[] = {
            {"Back", &InputModel::onMobileBack},           {"Home", &InputModel::onMobileHome},
            {"Apps", &InputModel::onMobileApps},           {"Volume up", &InputModel::onMobileVolumeUp},
            {"Volume down", &InputModel::onMobileVolumeDown}, {"Power", &InputModel::onMobilePower},
        };
        for (const auto& [label, action] : actions) {
            v.push_back({ToolbarMenuButton{translate(*ctx, QString::fromLatin1(label)), [bundle, action] {
                                               if (bundle) {
                                                   runDetached((bundle->inputModel.*action)(),
                                                               QStringLiteral("Failed to press the phone's button: "));
                                               }
                                           }}});
        }
    }
    co_return Entries(v);
}

// Shows the end-of-connection audit dialog and closes the connection unless the dialog reports a
// cancel. The window context is guarded across the await, and nothing is closed if the context is
// gone by then.
QCoro::Task<void> closeSession(QPointer<FFI> ffi, QString id)
{
    if (!ffi) {
        co_return;
    }
    WindowContext* ctx = &ffi->context();
    QPointer<WindowContext> guard(ctx);
    const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(*ffi);
    if (!cancelled && guard) {
        closeConnection(*guard, id);
    }
}

} // namespace

// The callback builds the entries from the bundle's current id whenever the button asks. A
// destroyed bundle gives an empty menu.
IconSubmenuButton* makeControlMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
{
    WindowContext* c = &ctx;
    QPointer<FFI> bundle(&ffi);
    auto* button = new IconSubmenuButton(
        ctx, &ffi, QStringLiteral("Control Actions"),
        IconSubmenuButton::Entries([c, bundle](IconSubmenuButton& b) {
            return bundle ? controlEntries(*c, *bundle, bundle->id, &b) : Entries{};
        }),
        parent);
    button->setObjectName(QStringLiteral("controlMenu"));
    button->setPicture(QStringLiteral("actions"));
    return button;
}

// If the bundle is gone, the id is empty and keyboardEntries returns no entries at once.
IconSubmenuButton* makeKeyboardMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
{
    QPointer<FFI> bundle(&ffi);
    auto* button = new IconSubmenuButton(
        ctx, &ffi, QStringLiteral("Keyboard Settings"),
        IconSubmenuButton::AsyncEntries([bundle](QPointer<IconSubmenuButton>) {
            return keyboardEntries(bundle, bundle ? bundle->id : QString());
        }),
        parent);
    button->setObjectName(QStringLiteral("keyboardMenu"));
    button->setPicture(QStringLiteral("keyboard_mouse"));
    return button;
}

// The keyboard menu is shown only for default connections where model.keyboard() is true. Hiding
// it also closes a dropdown that is already open, so the menu does not stay up for a hidden
// button.
void refreshKeyboardMenu(IconSubmenuButton* menu, FFI& ffi)
{
    const bool shown = ffi.connType == ConnType::defaultConn && ffi.ffiModel.keyboard();
    menu->setVisible(shown);
    if (!shown && menu->dropdown()) {
        menu->dropdown()->close();
    }
}

// The chat menu has two entries: the text chat overlay and a voice call request.
IconSubmenuButton* makeChatMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
{
    WindowContext* c = &ctx;
    QPointer<FFI> bundle(&ffi);
    auto* button = new IconSubmenuButton(
        ctx, &ffi, QStringLiteral("Chat"),
        IconSubmenuButton::Entries([c, bundle](IconSubmenuButton& b) {
            Entries v;
            const QString id = bundle ? bundle->id : QString();
            // Guarded because the button may be destroyed before the entry is pressed.
            QPointer<IconSubmenuButton> self(&b);
            v.push_back({ToolbarMenuButton{translate(*c, QStringLiteral("Text chat")), [bundle, self, id] {
                                               if (!bundle) {
                                                   return;
                                               }
                                               // Under the button's top-left corner, in the window.
                                               std::optional<QPointF> at;
                                               // If the button is gone or hidden, at stays empty
                                               // and the overlay gets no position.
                                               if (self && self->isVisible()) {
                                                   // For example, with the button at (300, 4) in the
                                                   // window, the overlay is placed at (300, 16).
                                                   at = QPointF(self->mapTo(self->window(), QPoint(0, 0))) +
                                                        QPointF(0, 12);
                                               }
                                               ChatModel& chat = bundle->chatModel;
                                               // The chat is switched to this peer's client-mode
                                               // conversation before the overlay is toggled.
                                               chat.changeCurrentKey(MessageKey{id, ChatModel::clientModeID});
                                               chat.toggleChatOverlay(at);
                                           }}});
            v.push_back({ToolbarMenuButton{translate(*c, QStringLiteral("Voice call")), [bundle] {
                                               if (bundle) {
                                                   runDetached(bundle->context().engine().sessionRequestVoiceCall(
                                                                   bundle->sessionId()),
                                                               QStringLiteral("Failed to request a voice call: "));
                                               }
                                           }}});
            return v;
        }),
        parent);
    button->setObjectName(QStringLiteral("chatMenu"));
    button->setPicture(QStringLiteral("chat"));
    return button;
}

namespace {

// Lists one radio entry for each audio input device, marking the current one, then a divider and a
// stop entry. Both the window context and the bundle are rechecked after the device query.
QCoro::Task<Entries> voiceCallEntries(QPointer<FFI> ffi)
{
    Entries v;
    if (!ffi) {
        co_return v;
    }
    WindowContext* ctx = &ffi->context();
    QPointer<WindowContext> guard(ctx);
    const AudioInput::DevicesInfo info = co_await AudioInput::getDevicesInfo(*ctx, false, true);
    if (!guard || !ffi) {
        co_return v;
    }
    for (const QString& device : info.devices) {
        // Long device names are cut at 250 pixels.
        const QString label = QFontMetrics(QFont()).elidedText(device, Qt::ElideRight, 250);
        v.push_back({RdoMenuButton{label, device, info.current, [guard](const QString& chosen) {
                                       if (guard) {
                                           // The device is set through the window context, so only
                                           // the context has to survive, not the session.
                                           runDetached(AudioInput::setDevice(*guard, chosen, false, true),
                                                       QStringLiteral("Failed to set the voice call input: "));
                                       }
                                   }}});
    }
    v.push_back({MenuDivider{}});
    QPointer<FFI> bundle = ffi;
    v.push_back({ToolbarMenuButton{translate(*ctx, QStringLiteral("Stop voice call")), [bundle] {
                                       if (bundle) {
                                           runDetached(bundle->context().engine().sessionCloseVoiceCall(bundle->sessionId()),
                                                       QStringLiteral("Failed to stop the voice call: "));
                                       }
                                   }}});
    co_return Entries(v);
}

} // namespace

// Places two buttons in one row: a waiting button that withdraws a pending call, and a submenu for
// a connected call. refresh() keeps at most one of them visible.
VoiceCallMenu::VoiceCallMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
    : QWidget(parent)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("voiceCallMenu"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_waiting = new IconMenuButton(ctx, this);
    m_waiting->setObjectName(QStringLiteral("voiceCallWaiting"));
    m_waiting->setLook({.asset = QStringLiteral("call_wait"), .tooltip = QStringLiteral("Waiting"),
                        .color = kRedAccent, .hoverColor = kRed});
    QPointer<FFI> bundle(&ffi);
    m_connected = new IconSubmenuButton(
        ctx, &ffi, QStringLiteral("Voice call"),
        IconSubmenuButton::AsyncEntries([bundle](QPointer<IconSubmenuButton>) { return voiceCallEntries(bundle); }),
        this);
    m_connected->setObjectName(QStringLiteral("voiceCallConnected"));
    m_connected->setPicture(QStringLiteral("voice_call"));
    layout->addWidget(m_waiting);
    layout->addWidget(m_connected);
    connect(m_waiting, &QToolButton::clicked, this, [this] {
        if (m_ffi) {
            runDetached(m_ffi->context().engine().sessionCloseVoiceCall(m_ffi->sessionId()),
                        QStringLiteral("Failed to withdraw the voice call: "));
        }
    });
    // Redraws whenever the call status changes. The initial refresh matches the status the widget
    // starts with.
    connect(&ffi.chatModel, &ChatModel::voiceCallStatusChanged, this, &VoiceCallMenu::refresh);
    refresh();
}

void VoiceCallMenu::refresh()
{
    // A destroyed bundle counts as notStarted, which hides everything.
    const VoiceCallStatus status = m_ffi ? m_ffi->chatModel.voiceCallStatus() : VoiceCallStatus::notStarted;
    m_waiting->setVisible(status == VoiceCallStatus::waitingForResponse);
    m_connected->setVisible(status == VoiceCallStatus::connected);
    // The whole widget is hidden unless a call is waiting or connected, so it takes no toolbar
    // space otherwise.
    setVisible(status == VoiceCallStatus::waitingForResponse || status == VoiceCallStatus::connected);
}

// A single button that starts or stops session recording. It redraws when either the recording
// state or the session model changes.
RecordMenu::RecordMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
    : IconMenuButton(ctx, parent)
    , m_ffi(&ffi)
{
    setObjectName(QStringLiteral("recordMenu"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_ffi) {
            runDetached(m_ffi->recordingModel.toggle(), QStringLiteral("Failed to switch recording: "));
        }
    });
    connect(&ffi.recordingModel, &RecordingModel::changed, this, &RecordMenu::refresh);
    connect(&ffi.ffiModel, &FfiModel::changed, this, &RecordMenu::refresh);
    refresh();
}

// Hides the button when the local option "hide-recording-button" is "Y". It also hides it when
// recording is off and a "recording" permission is present and false. A missing permission key
// does not hide the button.
void RecordMenu::refresh()
{
    if (!m_ffi) {
        return;
    }
    const bool recording = m_ffi->recordingModel.recording;
    const PermissionMap& permissions = *m_ffi->ffiModel.permissions;
    const auto denied = permissions.find(QStringLiteral("recording"));
    if (m_ctx.engine().mainGetLocalOption(QStringLiteral("hide-recording-button")) == QLatin1String("Y") ||
        (!recording && denied != permissions.end() && !denied.value())) {
        hide();
        return;
    }
    // Red while recording, with the toolbar accent otherwise. The tooltip shows the action a click
    // will take.
    setLook({.asset = QStringLiteral("rec"),
             .tooltip = recording ? QStringLiteral("Stop session recording") : QStringLiteral("Start session recording"),
             .color = recording ? kRedAccent : toolbar_theme::kAccent,
             .hoverColor = recording ? kRed : toolbar_theme::kAccentHover});
    show();
}

// A red close button. Each click runs closeSession with the bundle's id, so the audit dialog can
// still cancel the close.
IconMenuButton* makeCloseMenu(WindowContext& ctx, FFI& ffi, QWidget* parent)
{
    auto* button = new IconMenuButton(ctx, parent);
    button->setObjectName(QStringLiteral("closeMenu"));
    button->setLook({.asset = QStringLiteral("close"), .tooltip = QStringLiteral("Close"), .color = kRedAccent,
                     .hoverColor = kRed});
    QPointer<FFI> bundle(&ffi);
    QObject::connect(button, &QToolButton::clicked, button, [bundle] {
        if (bundle) {
            runDetached(closeSession(bundle, bundle->id), QStringLiteral("Failed to close the session: "));
        }
    });
    return button;
}
