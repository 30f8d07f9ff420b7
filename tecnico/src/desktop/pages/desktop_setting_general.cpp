/*
 * Builds the General settings tab as a column of cards, choosing which cards and rows exist from
 * the engine's outgoing-only, incoming-only and installed flags. rebuild throws away the whole
 * card container and builds it again, so any change that alters which rows appear either awaits
 * its write and then rebuilds, or queues a rebuild. The language card, the wallpaper row and the
 * audio card are placed first as empty or hidden widgets. Coroutines or callbacks then fill them,
 * guarded by QPointers so a rebuild in between makes the late result a no-op. relayDelayApply and
 * relayDelayAdmits are pure helpers that decide the relay delay field's Apply button and which
 * edits it accepts.
 */
#include "desktop/pages/desktop_setting_general.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QPropertyAnimation>
#include <QUrl>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/observable.h"
#include "common/options.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/directory_picker.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/desktop_setting_tabs.h"
#include "desktop/widgets/online_status_widget.h"
#include "desktop/widgets/setting_controls.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/shortcut_settings.h"
#include "utils/window_reload.h"
#include "desktop/widgets/login.h"

Q_LOGGING_CATEGORY(lcSettingGeneral, "ondaro.settings.general")

namespace {

const QString kRelayDelay = QStringLiteral("relay-fallback-delay");
// Also used to find the minimized-toolbar row by object name when scrolling to it.
const QString kMainSwitch = QStringLiteral("allow-monitor-switch-main-toolbar");
const QString kMinSwitch = QStringLiteral("allow-monitor-switch-min-toolbar");
// How long the service button stays disabled after a click.
constexpr int kServiceButtonPauseMs = 1000;
// Duration of the scroll that brings the minimized-switch row into view.
constexpr int kScrollToRowMs = 250;

// The General tab's keyboard-shortcut card: the two switches, and the row to the shortcut page
// while shortcuts are on.
class KeyboardShortcutsCard final : public QWidget {
public:
    // The layout is made once here; rebuild only swaps the card inside it.
    explicit KeyboardShortcutsCard(WindowContext& ctx)
        : m_ctx(ctx)
    {
        setObjectName(QStringLiteral("keyboardShortcutsCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }

private:
    void rebuild()
    {
        // Same replace-by-deleteLater pattern as the tab's rebuild: hide now, delete once control
        // is back in the event loop.
        if (m_card) {
            m_card->hide();
            m_card->deleteLater();
        }
        WindowContext& ctx = m_ctx;
        QPointer<KeyboardShortcutsCard> self(this);
        // Any toggle rebuilds the card, so the pass-through and configure rows appear or vanish
        // with the enable switch.
        const auto again = [self](bool) {
            if (self) {
                self->rebuild();
            }
        };
        const QString key = QStringLiteral("keyboard-shortcuts");
        QList<QWidget*> rows;
        rows << new OptionCheckBox(ctx, QStringLiteral("Enable keyboard shortcuts in remote session"), key,
                                   {.update = again,
                                    .optGetter = [&ctx] { return ShortcutSettings::isEnabled(ctx); },
                                    .optSetter = [&ctx](QString, bool on) { return ShortcutSettings::setEnabled(ctx, on); }});
        // Pass-through and the configure row exist only while shortcuts are enabled.
        if (ShortcutSettings::isEnabled(ctx)) {
            rows << new OptionCheckBox(
                ctx, QStringLiteral("Pass-through to remote"), key,
                {.update = again,
                 .optGetter = [&ctx] { return ShortcutSettings::isPassThrough(ctx); },
                 .optSetter = [&ctx](QString, bool on) { return ShortcutSettings::setPassThrough(ctx, on); },
                 .trailing = new InfoTooltipIcon(ctx, QStringLiteral("shortcut-passthrough-tip"))});
            rows << new ShortcutsConfigureRow(ctx);
        }
        m_card = new SettingCard(ctx, QStringLiteral("Keyboard shortcuts"), rows, this);
        layout()->addWidget(m_card);
    }

    WindowContext& m_ctx;
    QPointer<QWidget> m_card;
};

// "Label:" and a path; an existing directory is underlined and opens in the file browser.
QWidget* directoryRow(WindowContext& ctx, const QString& label, const QString& path, bool exists, QWidget* trailing)
{
    // Builds the "Label:" row. When the directory is missing, the button is disabled, so its click
    // handler cannot open it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(translate(ctx, label) + QStringLiteral(":"), row));
    auto* link = new QPushButton(plainButtonText(path), row);
    link->setObjectName(QStringLiteral("directoryPath"));
    link->setFlat(true);
    link->setCursor(exists ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QFont f = link->font();
    f.setUnderline(exists);
    link->setFont(f);
    link->setEnabled(exists);
    WindowContext* c = &ctx;
    // The path is captured by value, so the handler does not depend on the caller's string.
    QObject::connect(link, &QPushButton::clicked, link, [c, path] { UrlLauncher::of(*c).open(QUrl::fromLocalFile(path)); });
    layout->addWidget(link, 1);
    if (trailing) {
        // The trailing widget is reparented into the row, so it is destroyed with the row.
        trailing->setParent(row);
        layout->addWidget(trailing);
    }
    return row;
}

// Turning the option on needs a signed-in user. With no global FFI or an empty user name, it shows
// the login dialog and stops unless the dialog returns true. Turning it off writes directly.
QCoro::Task<void> storeLoggedIn(WindowContext* ctx, QString key, bool on)
{
    QPointer<WindowContext> guard(ctx);
    if (on) {
        FFI* global = globalFFI(*ctx);
        if (!global || global->userModel.userName.value().isEmpty()) {
            const std::optional<bool> ok = co_await loginDialog(*ctx);
            // The context may be gone once the dialog returns, so the guard is checked before use.
            if (!guard || ok != std::optional<bool>(true)) {
                co_return;
            }
        }
    }
    co_await mainSetLocalBoolOption(*guard, key, on);
}

} // namespace

// Example with saved "2.5" and WebRTC on: "3" shows an enabled Apply; "2." shows it disabled;
// "0.0" parses to zero and is disabled. An empty field fails to parse and stays enabled, so the
// stored value can be cleared. " 2.5 " trims to the saved value, so Apply is hidden.
RelayDelayApply relayDelayApply(const QString& current, const QString& saved, bool webrtcOn, bool fixed)
{
    const QString text = current.trimmed();
    RelayDelayApply a;
    a.visible = text != saved.trimmed();
    bool number = false;
    const double value = text.toDouble(&number);
    a.enabled = webrtcOn && !fixed && !text.endsWith(QLatin1Char('.')) && !(number && value == 0);
    return a;
}

bool relayDelayAdmits(const QString& text)
{
    // Admits 0–99 with no leading zero before a second digit, plus an optional '.' and at most one
    // decimal. "5.", "12.5" and "" pass; "05", "100" and "1.25" do not.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]|[1-9][0-9])(\\.[0-9]?)?$"));
    return text.isEmpty() || pattern.match(text).hasMatch();
}

GeneralTab::GeneralTab(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("generalTab"));
    // The scrolling column must exist before rebuild adds cards to it.
    m_layout = scrollingColumn(this);
    rebuild();
}

void GeneralTab::rebuild()
{
    // Old cards are hidden now and deleted later, since a rebuild can come from a handler inside
    // them.
    if (m_cards) {
        m_cards->hide();
        m_cards->deleteLater();
    }
    WindowContext& ctx = m_ctx;
    talvoren::TalvorenImpl& engine = ctx.engine();
    const bool outgoingOnly = engine.isOutgoingOnly();
    const bool incomingOnly = engine.isIncomingOnly();
    m_cards = new QWidget;
    auto* column = new QVBoxLayout(m_cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // serviceCard returns null when the home page's stopped flag is not registered; then there is
    // no card.
    if (!outgoingOnly) {
        if (QWidget* service = serviceCard()) {
            column->addWidget(service);
        }
    }
    column->addWidget(themeCard());
    column->addWidget(languageCard());
    // Shown when either hardware codecs or VRAM are available. Switching the option on also asks
    // the engine to check the codecs.
    if (engine.mainHasHwcodec() || engine.mainHasVram()) {
        WindowContext* c = &ctx;
        column->addWidget(new SettingCard(
            ctx, QStringLiteral("Hardware Codec"),
            {new OptionCheckBox(ctx, QStringLiteral("Enable hardware codec"), QStringLiteral("enable-hwcodec"),
                                {.update = [c](bool on) {
                                    if (on) {
                                        runDetached(c->engine().mainCheckHwcodec(),
                                                    QStringLiteral("Failed to check the hardware codecs: "));
                                    }
                                }})}));
    }
    if (!outgoingOnly) {
        // Shown once the devices are known, and only when there is one.
        auto* audio = new SettingCard(ctx, QStringLiteral("Audio Input Device"), {});
        // Starts hidden; the builder below shows it once a non-empty device list arrives.
        audio->setObjectName(QStringLiteral("audioInputCard"));
        audio->hide();
        QPointer<SettingCard> card(audio);
        QPointer<GeneralTab> self(this);
        WindowContext* c = &ctx;
        audio->layout()->addWidget(new AudioInput(
            ctx,
            [card, self, c](const QStringList& devices, const QString& current, const AudioInput::Select& select) -> QWidget* {
                // card is a QPointer; an empty device list keeps the card hidden.
                if (card && !devices.isEmpty()) {
                    card->show();
                }
                return new ComboBox(devices, devices, current, [select, self](const QString& device) {
                    select(device);
                    if (self) {
                        // Queued so the combo's selection handler returns before rebuild deletes
                        // the combo.
                        QMetaObject::invokeMethod(self, &GeneralTab::rebuild, Qt::QueuedConnection);
                    }
                });
            },
            false, false));
        column->addWidget(audio);
    }
    column->addWidget(recordingCard());
    // Shows itself only with a saved screen-cast restore token.
    column->addWidget(new WaylandCard(ctx));
    column->addWidget(otherCard());
    // The keyboard shortcut card is omitted only in incoming-only mode.
    if (!incomingOnly) {
        column->addWidget(new KeyboardShortcutsCard(ctx));
    }
    addToColumn(m_layout, m_cards);
}

QWidget* GeneralTab::serviceCard()
{
    WindowContext& ctx = m_ctx;
    // The home page keeps the flag; without it (the home page never ran) there is no card.
    ObservableBool* stopped = ctx.registry().find<ObservableBool>(QString::fromLatin1(kStopServiceTag));
    if (!stopped) {
        return nullptr;
    }
    // When the builtin option is "Y", the card is shown only while the service is stopped.
    const bool hideStop = ctx.engine().mainGetBuildinOption(QStringLiteral("hide-stop-service")) == QLatin1String("Y");
    auto* card = new SettingCard(ctx, QStringLiteral("Service"), {});
    card->setObjectName(QStringLiteral("serviceCard"));
    auto* button = new QPushButton(card);
    button->setObjectName(QStringLiteral("serviceButton"));
    card->layout()->addWidget(button);
    QPointer<QPushButton> b(button);
    QPointer<SettingCard> c(card);
    QPointer<GeneralTab> self(this);
    WindowContext* context = &ctx;
    // Applied to the current value and on every change. The button stays disabled while the tab's
    // pause flag is off, so a change during the pause does not re-enable it early.
    const auto follow = [b, c, hideStop, context, self](bool isStopped) {
        if (!b || !c) {
            return;
        }
        b->setText(translate(*context, isStopped ? QStringLiteral("Start") : QStringLiteral("Stop")));
        b->setEnabled(self && self->m_serviceButtonEnabled);
        c->setVisible(!hideStop || isStopped);
    };
    follow(stopped->value());
    // The card is the connection's context, so the connection ends when a rebuild deletes the
    // card.
    QObject::connect(stopped, &ObservableBool::valueChanged, card, follow);
    QPointer<ObservableBool> flag(stopped);
    QObject::connect(button, &QPushButton::clicked, card, [self, flag, b, context] {
        if (!self || !flag) {
            return;
        }
        // The member, unlike the button, survives a rebuild, so follow on a new card also sees the
        // pause.
        self->m_serviceButtonEnabled = false;
        b->setEnabled(false);
        // The current stopped value is passed, and the switch runs detached.
        runDetached(start_service(*context, flag->value()), QStringLiteral("Failed to switch the service: "));
        // After the pause, the flag and this button are restored, each only if it still exists.
        context->clock().singleShot(kServiceButtonPauseMs, [self, b] {
            if (self) {
                self->m_serviceButtonEnabled = true;
            }
            if (b) {
                b->setEnabled(true);
            }
        });
    });
    return card;
}

QWidget* GeneralTab::themeCard()
{
    WindowContext& ctx = m_ctx;
    // The stored preference is turned into the radio value that matches one of the three rows
    // below.
    const QString current = themeModeName(MyTheme::getThemeModePreference(ctx));
    QPointer<GeneralTab> self(this);
    WindowContext* c = &ctx;
    std::function<void(const QString&)> choose;
    if (!isOptionFixed(ctx, QStringLiteral("theme"))) {
        choose = [self, c](const QString& value) {
            // Any value other than light or dark maps to system.
            const ThemeMode mode = value == QLatin1String("light")  ? ThemeMode::light
                                   : value == QLatin1String("dark") ? ThemeMode::dark
                                                                    : ThemeMode::system;
            runDetached(
                [](QPointer<GeneralTab> self, WindowContext* c, ThemeMode mode) -> QCoro::Task<void> {
                    // The tab is rebuilt only after the theme change completes and only if the tab
                    // still exists.
                    co_await MyTheme::changeDarkMode(*c, mode);
                    if (self) {
                        self->rebuild();
                    }
                }(self, c, mode),
                QStringLiteral("Failed to change the theme: "));
        };
    }
    return new SettingCard(ctx, QStringLiteral("Theme"),
                           {new SettingRadio(ctx, QStringLiteral("light"), current, QStringLiteral("Light"), choose),
                            new SettingRadio(ctx, QStringLiteral("dark"), current, QStringLiteral("Dark"), choose),
                            new SettingRadio(ctx, QStringLiteral("system"), current, QStringLiteral("Follow System"), choose)});
}

QWidget* GeneralTab::languageCard()
{
    WindowContext& ctx = m_ctx;
    auto* card = new SettingCard(ctx, QStringLiteral("Language"), {});
    card->setObjectName(QStringLiteral("languageCard"));
    QPointer<SettingCard> guard(card);
    // The card is returned empty and filled once the engine returns the language list.
    runDetached(
        [](QPointer<SettingCard> card, WindowContext* ctx) -> QCoro::Task<void> {
            const QString text = co_await ctx->engine().mainGetLangs();
            if (!card) {
                co_return;
            }
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            // A code that comes twice keeps its first place and its last name.
            QStringList keys{defaultOptionLang(*ctx)};
            QStringList values{translate(*ctx, QStringLiteral("Default"))};
            for (const QJsonValue& item : doc.array()) {
                const QString code = item.toArray().at(0).toString();
                const QString name = item.toArray().at(1).toString();
                const qsizetype at = keys.indexOf(code, 1);
                if (at > 0) {
                    values[at] = name;
                } else {
                    keys << code;
                    values << name;
                }
            }
            const QString stored = ctx->engine().mainGetLocalOption(QStringLiteral("lang"));
            // A stored code that is not in the list selects the Default entry.
            const QString selected = keys.contains(stored) ? stored : keys.first();
            auto* combo = new ComboBox(
                keys, values, selected,
                [ctx](const QString& key) {
                    runDetached(
                        [](WindowContext* ctx, QString key) -> QCoro::Task<void> {
                            co_await ctx->engine().mainSetLocalOption(QStringLiteral("lang"), key);
                            reloadAllWindows(*ctx);
                            co_await ctx->engine().mainChangeLanguage(key);
                        }(ctx, key),
                        QStringLiteral("Failed to change the language: "));
                },
                !isOptionFixed(*ctx, QStringLiteral("lang")));
            combo->setObjectName(QStringLiteral("languageCombo"));
            card->layout()->addWidget(combo);
        }(guard, &ctx),
        QStringLiteral("Failed to read the languages: "));
    return card;
}

QWidget* GeneralTab::recordingCard()
{
    WindowContext& ctx = m_ctx;
    talvoren::TalvorenImpl& engine = ctx.engine();
    const bool outgoingOnly = engine.isOutgoingOnly();
    const bool incomingOnly = engine.isIncomingOnly();
    // The installed state decides whether a separate incoming directory row exists. Installed in
    // full mode gives two rows labelled Incoming and Outgoing; otherwise the single row shown is
    // labelled Directory.
    const bool installed = engine.mainIsInstalled();
    QList<QWidget*> rows;
    if (!outgoingOnly) {
        rows << new OptionCheckBox(ctx, QStringLiteral("Automatically record incoming sessions"),
                                   QStringLiteral("allow-auto-record-incoming"));
    }
    if (!incomingOnly) {
        rows << new OptionCheckBox(ctx, QStringLiteral("Automatically record outgoing sessions"),
                                   QStringLiteral("allow-auto-record-outgoing"), {.isServer = false});
    }
    if (installed && !outgoingOnly) {
        // Argument true asks for the incoming directory; this row has no Change button.
        const QString dir = engine.mainVideoSaveDirectory(true);
        rows << directoryRow(ctx, incomingOnly ? QStringLiteral("Directory") : QStringLiteral("Incoming"), dir,
                             QDir(dir).exists(), nullptr);
    }
    // Left out only for an installed incoming-only build, where the row above covers it.
    if (!(installed && incomingOnly)) {
        const QString dir = engine.mainVideoSaveDirectory(false);
        QPointer<GeneralTab> self(this);
        WindowContext* c = &ctx;
        auto* change = new QPushButton(translate(ctx, QStringLiteral("Change")));
        change->setObjectName(QStringLiteral("changeRecordingDirectory"));
        change->setEnabled(!isOptionFixed(ctx, QStringLiteral("video-save-directory")));
        QObject::connect(change, &QPushButton::clicked, change, [self, c] {
            // Synchronous; nullopt means the picker was dismissed, and nothing is stored.
            const std::optional<QString> picked =
                DirectoryPicker::of(*c).pickDirectory(translate(*c, QStringLiteral("Change")));
            if (!picked) {
                return;
            }
            runDetached(
                [](QPointer<GeneralTab> self, WindowContext* c, QString dir) -> QCoro::Task<void> {
                    // The tab rebuilds after the write, so both rows show the new path.
                    co_await c->engine().mainSetLocalOption(QStringLiteral("video-save-directory"), dir);
                    if (self) {
                        self->rebuild();
                    }
                }(self, c, *picked),
                QStringLiteral("Failed to set video-save-directory: "));
        });
        rows << directoryRow(ctx, installed && !outgoingOnly ? QStringLiteral("Outgoing") : QStringLiteral("Directory"),
                             dir, QDir(dir).exists(), change);
    }
    auto* card = new SettingCard(ctx, QStringLiteral("Recording"), rows);
    card->setObjectName(QStringLiteral("recordingCard"));
    return card;
}

QWidget* GeneralTab::relayDelayRow(bool webrtcOn)
{
    WindowContext& ctx = m_ctx;
    const bool fixed = isOptionFixed(ctx, kRelayDelay);
    auto* control = new QWidget;
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(control);
    field->setObjectName(QStringLiteral("relayFallbackDelay"));
    field->setFixedWidth(95);
    field->setPlaceholderText(QStringLiteral("2.5"));
    field->setText(ctx.engine().mainGetLocalOption(kRelayDelay));
    // The field is read-only unless WebRTC is on and the option is not fixed.
    field->setEnabled(webrtcOn && !fixed);
    auto* apply = new QPushButton(translate(ctx, QStringLiteral("Apply")), control);
    apply->setObjectName(QStringLiteral("relayFallbackDelayApply"));
    layout->addWidget(field);
    layout->addWidget(apply);
    layout->addStretch(1);
    // The saved copy; an unapplied edit is lost with the next rebuild.
    auto saved = std::make_shared<QString>(field->text());
    // last is the most recent admitted text, restored when an edit is rejected.
    auto last = std::make_shared<QString>(field->text());
    const auto update = [field, apply, saved, webrtcOn, fixed] {
        const RelayDelayApply a = relayDelayApply(field->text(), *saved, webrtcOn, fixed);
        apply->setVisible(a.visible);
        apply->setEnabled(a.enabled);
    };
    update();
    // textEdited fires only for user edits, so the revert below does not trigger it again.
    // Example: "12" followed by typing "3" gives "123", which is rejected and shows "12" again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field, last, update](const QString& text) {
        if (!relayDelayAdmits(text)) {
            field->setText(*last);
            return;
        }
        *last = text;
        update();
    });
    WindowContext* c = &ctx;
    QPointer<QLineEdit> f(field);
    QObject::connect(apply, &QPushButton::clicked, apply, [c, f, saved, last, update] {
        if (!f) {
            return;
        }
        // The trimmed text is what gets stored.
        const QString text = f->text().trimmed();
        runDetached(
            [](WindowContext* c, QPointer<QLineEdit> f, QString text, std::shared_ptr<QString> saved,
               std::shared_ptr<QString> last, std::function<void()> update) -> QCoro::Task<void> {
                co_await c->engine().mainSetLocalOption(kRelayDelay, text);
                if (!f) {
                    co_return;
                }
                // After the write, the field shows the trimmed text and saved matches it, so
                // update hides Apply.
                if (f->text() != text) {
                    f->setText(text);
                }
                *saved = text;
                *last = text;
                update();
            }(c, f, text, saved, last, update),
            QStringLiteral("Failed to set relay-fallback-delay: "));
    });
    // The row's enabled state follows the same WebRTC-and-not-fixed rule as the field.
    QWidget* row = subLabeledWidget(ctx, QStringLiteral("Relay fallback delay in seconds"), control, webrtcOn && !fixed);
    row->setObjectName(QStringLiteral("relayFallbackDelayRow"));
    row->setToolTip(translate(ctx, QStringLiteral("relay-fallback-delay-tip")));
    return row;
}

QWidget* GeneralTab::otherCard()
{
    WindowContext& ctx = m_ctx;
    talvoren::TalvorenImpl& engine = ctx.engine();
    const bool outgoingOnly = engine.isOutgoingOnly();
    const bool incomingOnly = engine.isIncomingOnly();
    QPointer<GeneralTab> self(this);
    WindowContext* c = &ctx;
    // Queued so the checkbox that triggered it finishes its handler before the tab is replaced.
    const auto rebuildTab = [self](bool) {
        if (self) {
            QMetaObject::invokeMethod(self, &GeneralTab::rebuild, Qt::QueuedConnection);
        }
    };
    // For options that other windows read when they build, every window is reloaded.
    const auto reload = [c](bool) { reloadAllWindows(*c); };
    QList<QWidget*> rows;
    const auto local = [&](const char* label, const char* key, OptionCheckBoxOptions o = {}) {
        // Forces a local option. The server helper below leaves the default from
        // OptionCheckBoxOptions.
        o.isServer = false;
        auto* row = new OptionCheckBox(ctx, QString::fromLatin1(label), QString::fromLatin1(key), std::move(o));
        rows << row;
        return row;
    };
    const auto server = [&](const char* label, const char* key, OptionCheckBoxOptions o = {}) {
        auto* row = new OptionCheckBox(ctx, QString::fromLatin1(label), QString::fromLatin1(key), std::move(o));
        rows << row;
        return row;
    };
    if (!incomingOnly) {
        local("Confirm before closing multiple tabs", "enable-confirm-closing-tabs");
        local("allow-remote-toolbar-docking-any-edge", "allow-multi-edge-toolbar-dock", {.update = reload});
    }
    if (!outgoingOnly) {
        server("Adaptive bitrate", "enable-abr");
        // The wallpaper row once the engine says it can remove the wallpaper.
        auto* wallpaper = new QWidget;
        wallpaper->setObjectName(QStringLiteral("wallpaperRow"));
        auto* holder = new QVBoxLayout(wallpaper);
        holder->setContentsMargins(0, 0, 0, 0);
        wallpaper->hide();
        rows << wallpaper;
        QPointer<QWidget> slot(wallpaper);
        runDetached(
            [](QPointer<QWidget> slot, WindowContext* c, std::function<void(bool)> rebuildTab) -> QCoro::Task<void> {
                const bool supported = co_await c->engine().mainSupportRemoveWallpaper();
                // Nothing is added if the tab was rebuilt meanwhile or the feature is unsupported.
                if (!slot || !supported) {
                    co_return;
                }
                const QString key = QStringLiteral("allow-remove-wallpaper");
                QWidget* test = nullptr;
                // The Test button exists only while the option is already on; toggling it rebuilds
                // the tab to add or remove the button.
                if (mainGetBoolOptionSync(*c, key)) {
                    test = new SettingsCountDownButton(
                        *c, QStringLiteral("Test"),
                        [c] {
                            runDetached(c->engine().mainTestWallpaper(), QStringLiteral("Failed to test the wallpaper: "));
                        },
                        5);
                    test->setObjectName(QStringLiteral("wallpaperTest"));
                }
                slot->layout()->addWidget(new OptionCheckBox(*c, QStringLiteral("Remove wallpaper during incoming sessions"),
                                                             key, {.update = rebuildTab, .trailing = test}));
                slot->show();
            }(slot, c, rebuildTab),
            QStringLiteral("Failed to ask about the wallpaper: "));
    }
    if (!incomingOnly) {
        local("Open connection in new tab", "enable-open-new-connections-in-tabs");
        local("Reuse one connection for port forwarding", "enable-port-forward-mux")
            ->setToolTip(translate(ctx, QStringLiteral("port-forward-mux-tip")));
        local("Use texture rendering", "use-texture-render",
              {.optGetter = [c] { return c->engine().mainGetUseTextureRender(); },
               .optSetter = [c](QString key, bool on) -> QCoro::Task<void> {
                   // Stored locally as "Y" or "N"; the getter reads the engine's own
                   // texture-render state.
                   return c->engine().mainSetLocalOption(key, on ? QStringLiteral("Y") : QStringLiteral("N"));
               }})
            ->setToolTip(translate(ctx, QStringLiteral("texture_render_tip")));
        local("Use D3D rendering", "allow-d3d-render")->setToolTip(translate(ctx, QStringLiteral("d3d_render_tip")));
    }
    if (!isCustomClient(ctx)) {
        local("Check for software update on startup", "enable-check-update");
    }
    if (engine.mainIsInstalled()) {
        server("Auto update", "allow-auto-update");
    }
    if (!outgoingOnly) {
        server("Capture screen using DirectX", "enable-directx-capture");
    }
    // Read once per build. Toggling WebRTC rebuilds the tab, which adds or removes the relay delay
    // row.
    const bool webrtcOn = mainGetLocalBoolOptionSync(ctx, QStringLiteral("enable-webrtc"));
    if (!incomingOnly) {
        local("Enable TCP hole punching", "enable-tcp-punch");
        local("Enable UDP hole punching", "enable-udp-punch");
        local("Enable IPv6 P2P connection", "enable-ipv6-punch");
        local("Enable WebRTC P2P connection", "enable-webrtc", {.update = rebuildTab});
        if (webrtcOn) {
            rows << relayDelayRow(webrtcOn);
        }
        local("Sync clipboard between sessions", "allow-sync-clipboard-between-sessions")
            ->setToolTip(translate(ctx, QStringLiteral("sync-clipboard-between-sessions-tip")));
        local("keep-awake-during-outgoing-sessions-label", "keep-awake-during-outgoing-sessions");
    }
    if (!engine.isDisableAccount()) {
        local("note-at-conn-end-tip", "allow-ask-for-note",
              {.optSetter = [c](QString key, bool on) { return storeLoggedIn(c, key, on); }});
    }
    local("Show monitor switch button on the main toolbar", kMainSwitch.toUtf8().constData(),
          {.update = [self, c](bool on) {
              runDetached(
                  [](QPointer<GeneralTab> self, WindowContext* c, bool on) -> QCoro::Task<void> {
                      // Turning the main switch off first clears the minimized-toolbar switch, so
                      // it is not left on under a hidden parent row.
                      if (!on) {
                          co_await mainSetLocalBoolOption(*c, kMinSwitch, false);
                      }
                      if (self) {
                          self->rebuild();
                      }
                      // Windows are reloaded after the rebuild so toolbars pick up the new
                      // switches.
                      reloadAllWindows(*c);
                      if (!on || !self) {
                          co_return;
                      }
                      // The new row centred in view once it is laid out.
                      QMetaObject::invokeMethod(
                          self,
                          [self] {
                              if (!self) {
                                  return;
                              }
                              // Uses the object name expected for the option's checkbox; if either
                              // widget is missing, no scroll happens.
                              auto* row = self->findChild<QWidget*>(QStringLiteral("optionCheckBox_") + kMinSwitch);
                              auto* area = self->findChild<QScrollArea*>();
                              if (!row || !area) {
                                  return;
                              }
                              // Example: the row's middle at y 900 in the content and a 400 px
                              // viewport give an end value of 700, which centres the row.
                              const int y = row->mapTo(area->widget(), QPoint(0, row->height() / 2)).y();
                              auto* animation = new QPropertyAnimation(area->verticalScrollBar(), "value", area);
                              animation->setDuration(kScrollToRowMs);
                              animation->setEasingCurve(QEasingCurve::InOutCubic);
                              animation->setEndValue(y - area->viewport()->height() / 2);
                              animation->start(QAbstractAnimation::DeleteWhenStopped);
                          },
                          Qt::QueuedConnection);
                  }(self, c, on),
                  QStringLiteral("Failed to set the monitor switch: "));
          }});
    // The minimized-toolbar row exists only while the main switch is stored on, indented 24 px.
    if (mainGetLocalBoolOptionSync(ctx, kMainSwitch)) {
        // Indented under the main switch.
        auto* indent = new QWidget;
        indent->setObjectName(QStringLiteral("minimizedSwitchRow"));
        auto* layout = new QHBoxLayout(indent);
        layout->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(new OptionCheckBox(ctx, QStringLiteral("Show on the minimized toolbar"), kMinSwitch,
                                             {.update = reload, .isServer = false}, indent));
        rows << indent;
    }
    auto* card = new SettingCard(ctx, QStringLiteral("Other"), rows);
    card->setObjectName(QStringLiteral("otherCard"));
    return card;
}
