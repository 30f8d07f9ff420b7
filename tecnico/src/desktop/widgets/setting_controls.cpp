/*
 * Implements the shared setting controls. ComboBox keeps the text it shows in m_shown and passes a
 * key to its callback only when the user picks a different, non-empty value; otherwise it puts the
 * shown row back. AudioInput's static helpers read and write the chosen input through the engine,
 * and they map the translated "System Sound" to an empty stored value and back again. The widget
 * builds its content through futureBuilder once getDevicesInfo completes. InfoTooltipIcon starts a
 * 250 ms single-shot timer while hovered, and shows its tip above itself when the timer fires or
 * on a click.
 */
#include "desktop/widgets/setting_controls.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QToolTip>
#include <QTimer>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_look.h"
#include "common/widgets/future_builder.h"
#include "common/widgets/themed_icon.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

ComboBox::ComboBox(QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString&)> onChanged, bool enabled, QWidget* parent)
    : QWidget(parent)
    , m_keys(std::move(keys))
    , m_values(std::move(values))
    , m_onChanged(std::move(onChanged))
    , m_combo(new QComboBox(this))
{
    setObjectName(QStringLiteral("settingComboBox"));
    // An unknown key gives -1, so the first value is shown: with keys {a,b} and initialKey "c",
    // the combo shows values[0].
    const qsizetype at = m_keys.indexOf(initialKey);
    m_shown = m_values.value(at >= 0 ? at : 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 5);
    m_combo->setFixedHeight(42);
    QFont f = m_combo->font();
    f.setPixelSize(15);
    m_combo->setFont(f);
    for (const QString& v : m_values) {
        m_combo->addItem(v);
    }
    // Rows are selected by their text, so when values repeat, the first matching row is selected.
    m_combo->setCurrentIndex(int(m_values.indexOf(m_shown)));
    m_combo->setEnabled(enabled);
    // Border and text colours come from the window's theme.
    m_combo->setObjectName(QStringLiteral("settingCombo"));
    layout->addWidget(m_combo);
    // activated is emitted only for user choices, not for setCurrentIndex, so the row restores in
    // choose never reach it.
    connect(m_combo, &QComboBox::activated, this, &ComboBox::choose);
}

void ComboBox::choose(int index)
{
    const QString chosen = m_values.value(index);
    if (chosen.isEmpty() || chosen == m_shown) {
        // The blocker keeps the combo's index-change signals quiet while the shown row is put
        // back.
        const QSignalBlocker block(m_combo);
        m_combo->setCurrentIndex(int(m_values.indexOf(m_shown)));
        return;
    }
    m_shown = chosen;
    // The key comes from the first row with this text: with values {X,X} and keys {a,b}, either
    // row reports "a".
    const QString key = m_keys.value(m_values.indexOf(chosen));
    if (m_onChanged) {
        m_onChanged(key);
    }
}

AudioInput::AudioInput(WindowContext& ctx, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("audioInput"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // ctx is captured by reference into a closure run after the future completes, so the context
    // has to outlive that completion.
    const std::function<QWidget*(const DevicesInfo&)> build = [&ctx, builder = std::move(builder), isCm,
                                                               isVoiceCall](const DevicesInfo& info) -> QWidget* {
        // No devices, or no builder, gives no widget at all.
        if (info.devices.isEmpty() || !builder) {
            return nullptr;
        }
        const Select select = [&ctx, isCm, isVoiceCall](const QString& device) {
            // The set is started without the chooser waiting on its result.
            runDetached(setDevice(ctx, device, isCm, isVoiceCall), QStringLiteral("Failed to set the audio input: "));
        };
        return builder(info.devices, info.current, select);
    };
    layout->addWidget(futureBuilder<DevicesInfo>(getDevicesInfo(ctx, isCm, isVoiceCall), build, this));
}

QString AudioInput::getDefault(WindowContext& ctx)
{
    return ctx.engine().mainAudioSupportLoopback() ? translate(ctx, QStringLiteral("System Sound")) : QString();
}

QCoro::Task<QString> AudioInput::getAudioInput(WindowContext& ctx, bool isCm, bool isVoiceCall)
{
    if (isVoiceCall) {
        const QString device = co_await ctx.engine().getVoiceCallInputDevice(isCm);
        co_return QString(device);
    }
    const QString device = co_await ctx.engine().mainGetOption(QStringLiteral("audio-input"));
    co_return QString(device);
}

QCoro::Task<QString> AudioInput::getValue(WindowContext& ctx, bool isCm, bool isVoiceCall)
{
    const QString stored = co_await getAudioInput(ctx, isCm, isVoiceCall);
    // An empty stored value means the default, so a cleared choice reads back as "System Sound"
    // where loopback is supported, and as "" elsewhere.
    co_return stored.isEmpty() ? getDefault(ctx) : QString(stored);
}

QCoro::Task<AudioInput::DevicesInfo> AudioInput::getDevicesInfo(WindowContext& ctx, bool isCm, bool isVoiceCall)
{
    DevicesInfo info;
    info.devices = co_await ctx.engine().mainGetSoundInputs();
    if (ctx.engine().mainAudioSupportLoopback()) {
        // This is the same translated text that getDefault returns, which lets setDevice recognise
        // it when it is chosen.
        info.devices.prepend(translate(ctx, QStringLiteral("System Sound")));
    }
    info.current = co_await getValue(ctx, isCm, isVoiceCall);
    co_return DevicesInfo(info);
}

QCoro::Task<void> AudioInput::setDevice(WindowContext& ctx, QString device, bool isCm, bool isVoiceCall)
{
    // Choosing the default stores "", which is the form getValue turns back into the default.
    if (device == getDefault(ctx)) {
        device.clear();
    }
    if (isVoiceCall) {
        co_await ctx.engine().setVoiceCallInputDevice(isCm, device);
    } else {
        co_await ctx.engine().mainSetOption(QStringLiteral("audio-input"), device);
    }
}

InfoTooltipIcon::InfoTooltipIcon(WindowContext& ctx, const QString& tipKey, QWidget* parent)
    : QLabel(parent)
    , m_tip(translate(ctx, tipKey))
    , m_hover(new QTimer(this))
{
    setObjectName(QStringLiteral("infoTooltipIcon"));
    setThemedPixmap(ctx, this, QStringLiteral("info"), 16,
                    [](bool dark) { return MyTheme::textRoleColor(TextRole::hint, dark); });
    setContentsMargins(6, 0, 6, 0);
    setCursor(Qt::PointingHandCursor);
    m_hover->setSingleShot(true);
    // The pointer must rest 250 ms before the tip shows; leaving earlier stops the timer in
    // leaveEvent.
    m_hover->setInterval(250);
    connect(m_hover, &QTimer::timeout, this, &InfoTooltipIcon::showTip);
}

void InfoTooltipIcon::enterEvent(QEnterEvent* event)
{
    m_hover->start();
    QLabel::enterEvent(event);
}

void InfoTooltipIcon::leaveEvent(QEvent* event)
{
    m_hover->stop();
    QLabel::leaveEvent(event);
}

void InfoTooltipIcon::mousePressEvent(QMouseEvent* event)
{
    // A click shows the tip at once, without waiting for the hover delay.
    showTip();
    QLabel::mousePressEvent(event);
}

void InfoTooltipIcon::showTip()
{
    // Above the icon: the tip's height is not known before it shows, so aim at a line above.
    const QPoint above = mapToGlobal(QPoint(0, -fontMetrics().height() * 2 - 4));
    // The tip stays up to 6000 ms.
    QToolTip::showText(above, m_tip, this, QRect(), 6000);
}
