/*
 * Builds the Display settings tab as one column of cards whose values are all read from the engine
 * again on every rebuild. Each row's handler calls store, which awaits the engine write in
 * storeThenRebuild and only then calls rebuild, so the tab always shows what was stored rather
 * than what was clicked. Handlers hold a QPointer to the tab, so a write that finishes after the
 * tab is gone stops there. An option the engine reports as fixed gets its row with an empty
 * handler. Trackpad speed is written without any rebuild, and the on/off defaults rebuild through
 * a queued call after their own write.
 */
#include "desktop/pages/desktop_setting_display.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <cmath>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/geometry.h"
#include "common/options.h"
#include "common/translate.h"
#include "common/widgets/setting_widgets.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/desktop_setting_tabs.h"
#include "desktop/widgets/custom_scale_controls.h"
#include "generated_bridge/talvoren_impl.h"

// Debug-level category for engine replies that are not the JSON shape this tab expects.
Q_LOGGING_CATEGORY(lcSettingDisplay, "ondaro.settings.display")

namespace {

// Fallback edge thickness when the stored value does not parse or is not finite.
constexpr double kDefaultThickness = 100;
// Fallback trackpad speed when the stored value is not a base-10 integer.
constexpr int kDefaultTrackpadSpeed = 100;

// Reads a user-default option, turning the Latin-1 C string key into a QString.
QString userDefault(WindowContext& ctx, const char* key)
{
    return ctx.engine().mainGetUserDefaultOption(QString::fromLatin1(key));
}

} // namespace

DisplayTab::DisplayTab(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    // m_layout must exist before rebuild, because rebuild appends its cards to it.
    setObjectName(QStringLiteral("displayTab"));
    m_layout = scrollingColumn(this);
    rebuild();
}

void DisplayTab::store(const QString& key, const QString& value, bool server)
{
    // Starts the write without awaiting it. The coroutine gets a QPointer and the context pointer
    // rather than this, so it can still run safely if the tab is deleted mid-write.
    runDetached(storeThenRebuild(QPointer<DisplayTab>(this), &m_ctx, key, value, server),
                QStringLiteral("Failed to set %1: ").arg(key));
}

// Static so the coroutine body never touches the tab through a bare this. The server flag picks
// mainSetOption (server) or mainSetUserDefaultOption.
QCoro::Task<void> DisplayTab::storeThenRebuild(QPointer<DisplayTab> self, WindowContext* ctx, QString key,
                                               QString value, bool server)
{
    if (server) {
        co_await ctx->engine().mainSetOption(key, value);
    } else {
        co_await ctx->engine().mainSetUserDefaultOption(key, value);
    }
    // The tab may have been destroyed while the write was awaited; then nothing is rebuilt.
    if (self) {
        self->rebuild();
    }
}

void DisplayTab::rebuild()
{
    // m_cards is a QPointer, so it is null on the first build. The old container is hidden at once
    // and deleted later by the event loop, so a rebuild started from one of its own rows does not
    // delete code that is still running.
    if (m_cards) {
        m_cards->hide();
        m_cards->deleteLater();
    }
    WindowContext& ctx = m_ctx;
    talvoren::TalvorenImpl& engine = ctx.engine();
    // Parentless until addToColumn places it at the end of rebuild.
    m_cards = new QWidget;
    auto* column = new QVBoxLayout(m_cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QPointer<DisplayTab> self(this);
    // A radio row of a user default; a fixed option has no handler.
    const auto radios = [&](const char* key, const QList<std::pair<const char*, const char*>>& choices) {
        const QString k = QString::fromLatin1(key);
        // The currently stored value, handed to every radio as the current choice.
        const QString group = userDefault(ctx, key);
        std::function<void(const QString&)> choose;
        // For a fixed option, choose stays an empty std::function and the radios get no handler.
        if (!isOptionFixed(ctx, k)) {
            choose = [self, k](const QString& value) {
                if (self) {
                    self->store(k, value);
                }
            };
        }
        QList<QWidget*> rows;
        // Each choice pair is (label, value), while SettingRadio takes the value before the label.
        for (const auto& [label, value] : choices) {
            rows << new SettingRadio(ctx, QString::fromLatin1(value), group, QString::fromLatin1(label), choose);
        }
        return rows;
    };

    // View style.
    column->addWidget(new SettingCard(ctx, QStringLiteral("Default View Style"),
                                      radios("view_style", {{"Scale original", "original"}, {"Scale adaptive", "adaptive"}})));

    // Scroll style, with the edge thickness while it is "scrolledge".
    QList<QWidget*> scroll = radios("scroll_style",
                                    {{"ScrollAuto", "scrollauto"}, {"Scrollbar", "scrollbar"}, {"ScrollEdge", "scrolledge"}});
    // The thickness control exists only while the stored style is scrolledge. Choosing another
    // style stores and rebuilds, which removes it.
    if (userDefault(ctx, "scroll_style") == QLatin1String("scrolledge")) {
        const QString key = QStringLiteral("edge-scroll-edge-thickness");
        bool ok = false;
        double thickness = engine.mainGetUserDefaultOption(key).toDouble(&ok);
        // Examples: a stored "abc" fails to parse and gives 100; "inf" parses but is not finite
        // and also gives 100.
        if (!ok || !std::isfinite(thickness)) {
            thickness = kDefaultThickness;
        }
        std::function<void(double)> onChanged;
        if (!isOptionFixed(ctx, key)) {
            onChanged = [self, key](double value) {
                if (self) {
                    // The slider value is rounded before storing, so 37.6 is stored as "38".
                    self->store(key, QString::number(std::lround(value)));
                }
            };
        }
        scroll << new EdgeThicknessControl(thickness, onChanged);
    }
    column->addWidget(new SettingCard(ctx, QStringLiteral("Default Scroll Style"), scroll));

    // Image quality, with the custom editor while it is "custom".
    QList<QWidget*> quality = radios("image_quality", {{"Good image quality", "best"},
                                                       {"Balanced", "balanced"},
                                                       {"Optimize reaction time", "low"},
                                                       {"Custom", "custom"}});
    // The custom editor appears only while "custom" is the stored quality, and each new choice
    // rebuilds.
    if (userDefault(ctx, "image_quality") == QLatin1String("custom")) {
        quality << customImageQualitySetting(ctx);
    }
    column->addWidget(new SettingCard(ctx, QStringLiteral("Default Image Quality"), quality));

    // Codec: the hardware ones only where the engine decodes them.
    QList<std::pair<const char*, const char*>> codecs = {{"Auto", "auto"}, {"VP8", "vp8"}, {"VP9", "vp9"}, {"AV1", "av1"}};
    // The same error object is passed to both JSON parses in rebuild.
    QJsonParseError error{};
    // The reply should be a JSON object that maps codec keys to booleans.
    const QJsonDocument hw = QJsonDocument::fromJson(engine.mainSupportedHwdecodings().toUtf8(), &error);
    // The check covers both a parse failure and valid JSON that is not an object; the message
    // tells these apart.
    if (!hw.isObject()) {
        qCDebug(lcSettingDisplay).noquote()
            << QStringLiteral("failed to parse supported hwdecodings, err=") +
                   (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"));
    } else {
        // Checked in this order, so H264 is listed before H265 and both come after AV1.
        for (const auto& [key, label] : {std::pair<const char*, const char*>{"h264", "H264"}, {"h265", "H265"}}) {
            const QJsonValue v = hw.object().value(QString::fromLatin1(key));
            // A missing key is undefined and toBool gives false, so the codec is left out. A
            // non-bool value ends the loop, so a bad h264 entry also leaves out h265 even when
            // h265 is true.
            if (!v.isUndefined() && !v.isBool()) {
                qCDebug(lcSettingDisplay).noquote() << QStringLiteral("failed to parse supported hwdecodings, err=%1 is "
                                                                      "not a bool")
                                                           .arg(QLatin1String(key));
                break;
            }
            if (v.toBool()) {
                // The entry is stored as (label, key) to match the (label, value) order that
                // radios expects.
                codecs << std::pair<const char*, const char*>{label, key};
            }
        }
    }
    column->addWidget(new SettingCard(ctx, QStringLiteral("Default Codec"), radios("codec-preference", codecs)));

    // Trackpad speed: written a second after the last change, without a rebuild.
    bool speedOk = false;
    // Example: an empty stored value fails the base-10 parse, so the widget starts at 100.
    const int speed = engine.mainGetUserDefaultOption(QStringLiteral("trackpad-speed")).toInt(&speedOk, 10);
    auto value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{speedOk ? speed : kDefaultTrackpadSpeed});
    WindowContext* c = &ctx;
    // Captures only the context pointer, not the tab, so a pending write still runs after a
    // rebuild has replaced this widget.
    auto* trackpad = new TrackpadSpeedWidget(ctx, value, {.onDebouncer = [c](int v) {
                                                 runDetached(c->engine().mainSetUserDefaultOption(
                                                                 QStringLiteral("trackpad-speed"), QString::number(v)),
                                                             QStringLiteral("Failed to set trackpad-speed: "));
                                             }});
    column->addWidget(new SettingCard(ctx, QStringLiteral("Default trackpad speed"), {trackpad}));

    // Privacy mode: only with two implementations or more.
    const QString implsText = engine.mainSupportedPrivacyModeImpls();
    // The reply should be an array of [value, label] pairs.
    const QJsonDocument impls = QJsonDocument::fromJson(implsText.toUtf8(), &error);
    if (!impls.isArray()) {
        qCDebug(lcSettingDisplay).noquote()
            << QStringLiteral("failed to parse supported privacy mode impls, err=") +
                   (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list"));
    } else if (impls.array().size() >= 2) {
        const QString key = QStringLiteral("privacy-mode-impl-key");
        // An empty stored value falls back to the engine's default implementation, so one radio is
        // still selected.
        QString current = engine.mainGetOptionSync(key);
        if (current.isEmpty()) {
            current = engine.mainDefaultPrivacyModeImpl();
        }
        QList<QWidget*> rows;
        for (const QJsonValue& item : impls.array()) {
            // Element 0 is the stored value and element 1 is the label; a malformed item yields
            // empty strings.
            const QJsonArray pair = item.toArray();
            rows << new SettingRadio(ctx, pair.at(0).toString(), current, pair.at(1).toString(),
                                     [self, key](const QString& v) {
                                         if (self) {
                                             self->store(key, v, true);
                                         }
                                     });
        }
        column->addWidget(new SettingCard(ctx, QStringLiteral("Privacy mode"), rows));
    }

    // The on/off defaults.
    QList<QWidget*> others;
    // Read once per build and captured by every setter below.
    const bool custom = isCustomClient(ctx);
    for (const auto& [label, key] : otherDefaultSettings()) {
        OptionCheckBoxOptions o;
        o.enabled = !isOtherDefaultSettingReadOnly(ctx, key);
        // Checked only when the stored text equals "Y".
        o.optGetter = [c, key] { return getOtherDefaultSettingOption(*c, key) == QLatin1String("Y"); };
        o.optSetter = [c, custom](QString k, bool on) -> QCoro::Task<void> {
            // On stores "Y". Off stores "N" for enable-file-copy-paste or on a custom client, and
            // an empty string otherwise.
            QString text = QStringLiteral("Y");
            if (!on) {
                text = k == QLatin1String("enable-file-copy-paste") || custom ? QStringLiteral("N") : QString();
            }
            return setOtherDefaultSettingOption(*c, k, text);
        };
        o.update = [self](bool) {
            if (self) {
                // The write is done: every value is read again.
                QMetaObject::invokeMethod(self, &DisplayTab::rebuild, Qt::QueuedConnection);
            }
        };
        others << new OptionCheckBox(ctx, label, key, o);
    }
    column->addWidget(new SettingCard(ctx, QStringLiteral("Other Default Options"), others));
    // Appends the new container in place of the one deleted above.
    addToColumn(m_layout, m_cards);
}
