/*
 * Builds the editors for session defaults: a trackpad speed slider kept in step with a number
 * field, a quality and frame-rate editor, and helpers that read and write the other on/off
 * defaults. Each slider runs over integer steps 0..divisions, which are mapped back to real
 * values; out-of-range starting values are clamped or replaced by a fallback. Changed values are
 * fed into a Debouncer built on the window's clock with a 1000 ms delay, and the Debouncer calls
 * the caller's callback or setter. Options live in the engine: the terminal clipboard option is
 * read and written as a local option, and every other key as a user default.
 */
#include "common/widgets/setting_widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/detached.h"
#include "common/options.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

constexpr int kDelayMs = 1000;

// A slider over min, min + step, ... with `divisions` steps; the handle shows the nearest step
// of a value between them.
void setSteps(QSlider* slider, int divisions)
{
    // A range of 0..divisions gives divisions + 1 positions, e.g. 18 gives 19 positions for 10,
    // 15, ..., 100. Single and page steps of 1 make every key press move exactly one step.
    slider->setRange(0, divisions);
    slider->setSingleStep(1);
    slider->setPageStep(1);
}

int stepOf(double value, double min, double step, int divisions)
{
    // Gives the nearest step index, clamped to the slider's range: 57 with min 10 and step 5 gives
    // 47 / 5 = 9.4, so step 9, which is shown as 55. Values outside the range land on an end.
    return std::clamp(int(std::lround((value - min) / step)), 0, divisions);
}

QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont f = label->font();
    // A fixed pixel size, so the value labels do not follow the inherited point size.
    f.setPixelSize(15);
    label->setFont(f);
    return label;
}

} // namespace

// `value` must not be null, because the debouncer starts from it. m_value and m_callbacks are
// declared before the debouncer, so they are already moved in here. The lambda copies onDebouncer,
// so the debouncer never goes through `this`.
TrackpadSpeedWidget::TrackpadSpeedWidget(WindowContext& ctx, std::shared_ptr<SimpleWrapper<int>> value,
                                         TrackpadSpeedCallbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_callbacks(std::move(callbacks))
    , m_debouncerSpeed(ctx.clock(), kDelayMs, m_value->value, [onDebouncer = m_callbacks.onDebouncer](const int& v) {
        if (onDebouncer) {
            onDebouncer(v);
        }
    })
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_field(new QLineEdit(this))
{
    setObjectName(QStringLiteral("trackpadSpeed"));
    // (1000 - 10) / 10 = 99 divisions, which gives 100 positions: 10, 20, ..., 1000.
    setSteps(m_slider, (kMax - kMin) / 10);
    m_field->setAlignment(Qt::AlignCenter);
    // This only hints to input methods; typed text is still checked in onTextEdited and onReturn.
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider, 3);
    auto* box = new QHBoxLayout;
    box->setSpacing(4);
    box->addWidget(m_field, 1);
    box->addWidget(new QLabel(QStringLiteral("%"), this));
    layout->addLayout(box, 1);

    // The field shows the held value as it is, even outside 10..1000, while the slider shows the
    // nearest clamped step.
    m_field->setText(QString::number(m_value->value));
    showValue();
    // Slider step → percent: step 5 gives 60. This goes through apply, which also rewrites the
    // field and feeds the debouncer.
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) { apply(kMin + qint64(step) * 10); });
    connect(m_field, &QLineEdit::textEdited, this, &TrackpadSpeedWidget::onTextEdited);
    connect(m_field, &QLineEdit::returnPressed, this, &TrackpadSpeedWidget::onReturn);
}

void TrackpadSpeedWidget::showValue()
{
    // Blocking signals keeps a programmatic move from emitting valueChanged and running apply
    // again.
    const QSignalBlocker block(m_slider);
    // A held 455 gives (455 - 10) / 10 = 44.5, which rounds to step 45 (shown as 460). The held
    // value itself stays 455.
    m_slider->setValue(stepOf(m_value->value, kMin, 10, (kMax - kMin) / 10));
}

void TrackpadSpeedWidget::apply(qint64 number)
{
    // The clamp is done on qint64, so a typed 5000000000 becomes 1000 without overflowing int.
    // setText below does not emit textEdited, so the field's handler is not run again.
    const int v = int(std::clamp<qint64>(number, kMin, kMax));
    m_value->value = v;
    showValue();
    m_field->setText(QString::number(v));
    if (m_callbacks.onDebouncer) {
        m_debouncerSpeed.setValue(v);
    }
    if (m_callbacks.onTextChanged) {
        m_callbacks.onTextChanged(m_field->text());
    }
}

void TrackpadSpeedWidget::onTextEdited(const QString& text)
{
    // The callback gets every raw edit. The holder and slider change only for a plain base-10
    // integer in 10..1000, so typing "5" on the way to "50" leaves the held value alone. A leading
    // "+" is refused. The field text is never rewritten here, and the debouncer is not fed.
    if (m_callbacks.onTextChanged) {
        m_callbacks.onTextChanged(text);
    }
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok && !text.startsWith(u'+') && v >= kMin && v <= kMax) {
        m_value->value = v;
        showValue();
    }
}

void TrackpadSpeedWidget::onReturn()
{
    const QString text = m_field->text();
    // On Enter, onSubmitted takes precedence and ends the handling. Otherwise, if an onTextChanged
    // caller exists, nothing is applied. Otherwise the trimmed text is applied with clamping: "
    // 2000 " becomes 1000 and the field is rewritten. Unparsable text changes nothing.
    if (m_callbacks.onSubmitted) {
        m_callbacks.onSubmitted(text);
        return;
    }
    if (m_callbacks.onTextChanged) {
        return;
    }
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (ok) {
        apply(v);
    }
}

QString shortestDecimal(double value)
{
    // FloatingPointShortest gives the fewest digits that still read back as the same double. ".0"
    // is added only when the text has no point and no exponent: 55 gives "55.0", 55.5 stays
    // "55.5", and 1e21 gives "1e+21". Infinities and NaN are left as formatted.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e')) {
        text += QStringLiteral(".0");
    }
    return text;
}

namespace {

// Quality is 10..100 in steps of 5 (18 divisions), or 10..2000 in steps of 10 (199 divisions)
// while More is on. Frame rate is 5..120 in steps of 5. Members are initialized in declaration
// order, so m_more and both buffers already see the checked starting values.
class CustomImageQualityEditor final : public QWidget {
public:
    CustomImageQualityEditor(WindowContext& ctx, double startQuality, double startFps,
                             std::function<void(double)> qualitySetter, std::function<void(double)> fpsSetter,
                             bool fpsRowShown, bool moreQualityShown, QWidget* parent)
        : QWidget(parent)
        , m_quality(startQualityOf(startQuality, moreQualityShown))
        , m_fps(startFps >= 5 && startFps <= 120 ? startFps : 30)
        , m_more(m_quality > 100)
        , m_qualityBuffer(ctx.clock(), kDelayMs, m_quality, qualitySetter)
        , m_fpsBuffer(ctx.clock(), kDelayMs, m_fps, fpsSetter)
    {
        setObjectName(QStringLiteral("customImageQuality"));

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);

        auto* qualityRow = new QHBoxLayout;
        m_qualitySlider = new QSlider(Qt::Horizontal, this);
        m_qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
        // Without a setter the slider stays disabled, so the user cannot move it.
        m_qualitySlider->setEnabled(bool(qualitySetter));
        m_qualityText = valueLabel(this);
        m_qualityText->setObjectName(QStringLiteral("qualityValue"));
        auto* bitrate = valueLabel(this);
        bitrate->setText(translate(ctx, QStringLiteral("Bitrate")));
        qualityRow->addWidget(m_qualitySlider, 3);
        qualityRow->addWidget(m_qualityText, 1);
        qualityRow->addWidget(bitrate, 1);
        if (moreQualityShown) {
            m_moreBox = new QCheckBox(translate(ctx, QStringLiteral("More")), this);
            m_moreBox->setObjectName(QStringLiteral("moreQuality"));
            m_moreBox->setChecked(m_more);
            qualityRow->addWidget(m_moreBox, 1);
            connect(m_moreBox, &QCheckBox::toggled, this, [this](bool on) { setMore(on); });
        }
        column->addLayout(qualityRow);
        // The slider's initial position is set before its handler is connected.
        showQuality();
        connect(m_qualitySlider, &QSlider::valueChanged, this, [this](int step) {
            // Step → quality: step 5 gives 60 with More on and 35 with More off. The label shows
            // the rounded value.
            m_quality = m_more ? 10 + step * 10.0 : 10 + step * 5.0;
            m_qualityText->setText(QString::number(std::lround(m_quality)) + u'%');
            m_qualityBuffer.setValue(m_quality);
        });

        if (fpsRowShown) {
            auto* fpsRow = new QHBoxLayout;
            m_fpsSlider = new QSlider(Qt::Horizontal, this);
            m_fpsSlider->setObjectName(QStringLiteral("fpsSlider"));
            m_fpsSlider->setEnabled(bool(fpsSetter));
            setSteps(m_fpsSlider, 23);
            // A starting 33 fps gives 28 / 5 = 5.6, so step 6 (shown at 35); m_fps and its label
            // keep 33 until the slider moves.
            m_fpsSlider->setValue(stepOf(m_fps, 5, 5, 23));
            m_fpsText = valueLabel(this);
            m_fpsText->setObjectName(QStringLiteral("fpsValue"));
            m_fpsText->setText(QString::number(std::lround(m_fps)));
            auto* label = valueLabel(this);
            label->setText(translate(ctx, QStringLiteral("FPS")));
            fpsRow->addWidget(m_fpsSlider, 3);
            fpsRow->addWidget(m_fpsText, 1);
            fpsRow->addWidget(label, 2);
            column->addLayout(fpsRow);
            connect(m_fpsSlider, &QSlider::valueChanged, this, [this](int step) {
                m_fps = 5 + step * 5.0;
                m_fpsText->setText(QString::number(std::lround(m_fps)));
                m_fpsBuffer.setValue(m_fps);
            });
        }
    }

private:
    static double startQualityOf(double start, bool moreQualityShown)
    {
        // 1500 is kept only when More is offered; otherwise it becomes 50. NaN fails both
        // comparisons and also becomes 50.
        return start >= 10 && start <= (moreQualityShown ? 2000 : 100) ? start : 50;
    }

    void showQuality()
    {
        // setSteps can clamp the current position, e.g. step 99 when the range shrinks to 18.
        // Without the blocker, that clamp would emit valueChanged and recompute m_quality from the
        // clamped step.
        const QSignalBlocker block(m_qualitySlider);
        if (m_more) {
            setSteps(m_qualitySlider, 199);
            m_qualitySlider->setValue(stepOf(m_quality, 10, 10, 199));
        } else {
            setSteps(m_qualitySlider, 18);
            m_qualitySlider->setValue(stepOf(m_quality, 10, 5, 18));
        }
        m_qualityText->setText(QString::number(std::lround(m_quality)) + u'%');
    }

    void setMore(bool on)
    {
        m_more = on;
        // The normal range tops out at 100, so turning More off caps 450 at 100. Turning it on
        // keeps 55 while the handle sits at the nearest step of 10 (60). The value is pushed to
        // the buffer even when it is unchanged.
        if (!on && m_quality > 100) {
            m_quality = 100;
        }
        showQuality();
        m_qualityBuffer.setValue(m_quality);
    }

    double m_quality;
    double m_fps;
    bool m_more = false;
    Debouncer<double> m_qualityBuffer;
    Debouncer<double> m_fpsBuffer;
    QSlider* m_qualitySlider = nullptr;
    QLabel* m_qualityText = nullptr;
    QCheckBox* m_moreBox = nullptr;
    QSlider* m_fpsSlider = nullptr;
    QLabel* m_fpsText = nullptr;
};

std::function<void(double)> userDefaultSetter(WindowContext& ctx, const QString& key)
{
    // A fixed option gives an empty setter, which disables its slider. Values are written with
    // shortestDecimal, so 55 is stored as "55.0", and the write is started detached with an error
    // prefix that names the key.
    if (isOptionFixed(ctx, key)) {
        return {};
    }
    // The window's clock, which fires the buffers, lives as long as its context.
    return [&ctx, key](double value) {
        runDetached(ctx.engine().mainSetUserDefaultOption(key, shortestDecimal(value)),
                    QStringLiteral("Failed to set %1: ").arg(key));
    };
}

double userDefaultReal(WindowContext& ctx, const QString& key, double fallback)
{
    bool ok = false;
    // The text is trimmed before parsing. Unparsable text, infinity or NaN gives the fallback
    // instead.
    const double v = ctx.engine().mainGetUserDefaultOption(key).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

} // namespace

QWidget* customImageQualityWidget(WindowContext& ctx, double startQuality, double startFps,
                                  std::function<void(double)> qualitySetter, std::function<void(double)> fpsSetter,
                                  bool fpsRowShown, bool moreQualityShown, QWidget* parent)
{
    return new CustomImageQualityEditor(ctx, startQuality, startFps, std::move(qualitySetter), std::move(fpsSetter),
                                        fpsRowShown, moreQualityShown, parent);
}

QWidget* customImageQualitySetting(WindowContext& ctx, QWidget* parent)
{
    const QString qualityKey = QStringLiteral("custom_image_quality");
    const QString fpsKey = QStringLiteral("custom-fps");
    // Quality falls back to 50 and frame rate to 30. Both the frame-rate row and the More box are
    // shown.
    return customImageQualityWidget(ctx, userDefaultReal(ctx, qualityKey, 50), userDefaultReal(ctx, fpsKey, 30),
                                    userDefaultSetter(ctx, qualityKey), userDefaultSetter(ctx, fpsKey), true, true, parent);
}

namespace {

const QString kTerminalClipboardWrite = QStringLiteral("allow-terminal-clipboard-write");

} // namespace

const QList<std::pair<QString, QString>>& otherDefaultSettings()
{
    // Built once on first use and returned by reference. The last entry uses
    // kTerminalClipboardWrite, so the get, set and read-only helpers below recognise it by
    // comparing keys.
    static const QList<std::pair<QString, QString>> list = {
        {QStringLiteral("View Mode"), QStringLiteral("view_only")},
        {QStringLiteral("show_monitors_tip"), QStringLiteral("show_monitors_toolbar")},
        {QStringLiteral("Collapse toolbar"), QStringLiteral("collapse_toolbar")},
        {QStringLiteral("Show remote cursor"), QStringLiteral("show_remote_cursor")},
        {QStringLiteral("Follow remote cursor"), QStringLiteral("follow_remote_cursor")},
        {QStringLiteral("Follow remote window focus"), QStringLiteral("follow_remote_window")},
        {QStringLiteral("Zoom cursor"), QStringLiteral("zoom-cursor")},
        {QStringLiteral("Show quality monitor"), QStringLiteral("show_quality_monitor")},
        {QStringLiteral("Mute"), QStringLiteral("disable_audio")},
        {QStringLiteral("Enable file copy and paste"), QStringLiteral("enable-file-copy-paste")},
        {QStringLiteral("Disable clipboard"), QStringLiteral("disable_clipboard")},
        {QStringLiteral("Lock after session end"), QStringLiteral("lock_after_session_end")},
        {QStringLiteral("Privacy mode"), QStringLiteral("privacy_mode")},
        {QStringLiteral("True color (4:4:4)"), QStringLiteral("i444")},
        {QStringLiteral("Reverse mouse wheel"), QStringLiteral("reverse_mouse_wheel")},
        {QStringLiteral("swap-left-right-mouse"), QStringLiteral("swap-left-right-mouse")},
        {QStringLiteral("Show displays as individual windows"), QStringLiteral("displays_as_individual_windows")},
        {QStringLiteral("Use all my displays for the remote session"),
         QStringLiteral("use_all_my_displays_for_the_remote_session")},
        {QStringLiteral("Keep terminal sessions on disconnect"), QStringLiteral("terminal-persistent")},
        {QStringLiteral("Allow terminal apps to copy to clipboard"), kTerminalClipboardWrite},
    };
    return list;
}

QString getOtherDefaultSettingOption(WindowContext& ctx, const QString& key)
{
    return key == kTerminalClipboardWrite ? ctx.engine().mainGetLocalOption(key)
                                          : ctx.engine().mainGetUserDefaultOption(key);
}

QCoro::Task<void> setOtherDefaultSettingOption(WindowContext& ctx, QString key, QString value)
{
    if (key == kTerminalClipboardWrite) {
        // Only an exact "Y" is stored as "Y"; anything else, such as "y" or "true", is stored as
        // "N". User-default keys are stored verbatim.
        co_await ctx.engine().mainSetLocalOption(key, value == QLatin1String("Y") ? QStringLiteral("Y")
                                                                                   : QStringLiteral("N"));
        co_return;
    }
    co_await ctx.engine().mainSetUserDefaultOption(key, value);
}

bool isOtherDefaultSettingReadOnly(WindowContext& ctx, const QString& key)
{
    // A build-fixed option is read-only for every key. The engine's disable-settings flag affects
    // only the terminal clipboard key.
    if (ctx.engine().mainIsOptionFixed(key)) {
        return true;
    }
    return key == kTerminalClipboardWrite && ctx.engine().isDisableSettings();
}
