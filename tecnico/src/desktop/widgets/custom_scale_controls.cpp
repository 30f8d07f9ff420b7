/*
 * Provides a horizontal slider that paints its own track and a rounded thumb labelled with the
 * value and a unit, and two rows built on it. EdgeThicknessControl maps integer pixel steps
 * straight to the slider. CustomScaleMenuControls maps slider positions to scale percents. It
 * shows each change at once and reports it through onChanged. It also passes the change to a
 * debouncer, whose callback runs applyScale to write the session's custom_scale_percent option and
 * switch the view style to custom. The stored percent is read after construction through a queued
 * call, and destruction flushes any pending value. The m_showing flag keeps changes made by the
 * code from coming back as user moves.
 */
#include "desktop/widgets/custom_scale_controls.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <cmath>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/scale.h"

Q_LOGGING_CATEGORY(lcCustomScale, "ondaro.session.scale")

namespace {

constexpr int kThumbRadius = 4;
constexpr int kTrackHeight = 4;

} // namespace

// Without a display function the text is a straight interpolation. For example, min 0, max 10 and
// pos 0.25 give 2.5, which rounds away from zero to 3.
QString rectValueThumbText(double pos, double min, double max, const QString& unit,
                           const std::function<int(double)>& display)
{
    const qint64 n = display ? display(pos) : qint64(std::round(min + pos * (max - min)));
    return QString::number(n) + unit;
}

// m_min and m_max only shape the thumb text. The caller sets the integer range separately with
// setRange.
RectValueSlider::RectValueSlider(double min, double max, QString unit, std::function<int(double)> display,
                                 QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_min(min)
    , m_max(max)
    , m_unit(std::move(unit))
    , m_display(std::move(display))
{
    setFocusPolicy(Qt::NoFocus);
    // Leaves 2 px above and below the thumb.
    setMinimumHeight(kThumbHeight + 4);
}

double RectValueSlider::position() const
{
    // An empty or inverted range reads as position 0 and avoids a division by zero.
    const int span = maximum() - minimum();
    if (span <= 0) {
        return 0.0;
    }
    // A step covers more than one percent of the scale above 100 %: the thumb shows the
    // position it was given, not the step's, or a press of plus would read as no change.
    if (m_exactPos && minimum() + int(std::lround(*m_exactPos * span)) == value()) {
        return *m_exactPos;
    }
    return double(value() - minimum()) / span;
}

void RectValueSlider::setPosition(double pos)
{
    m_exactPos = pos;
    // setValue emits valueChanged when the step changes, so listeners must tell these calls apart
    // from user moves.
    setValue(minimum() + int(std::lround(pos * (maximum() - minimum()))));
    update();
}

QString RectValueSlider::thumbText() const
{
    return rectValueThumbText(position(), m_min, m_max, m_unit, m_display);
}

QSize RectValueSlider::sizeHint() const
{
    return {200, kThumbHeight + 4};
}

void RectValueSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor primary = MyTheme::colors(this).primary;
    if (!primary.isValid()) {
        // Fallback colour when the theme gives no valid primary.
        primary = QColor(0xFF2C8CFFu);
    }
    const QColor thumb = isEnabled() ? primary : palette().color(QPalette::Disabled, QPalette::WindowText);
    QColor inactive = primary;
    // The unfilled part of the track is the primary colour at 10 % opacity.
    inactive.setAlphaF(0.10);
    // The thumb's centre travels between half a thumb from either end.
    const double half = kThumbWidth / 2.0;
    // With a thumb of width w, the centre runs from w/2 at position 0 to width − w/2 at position
    // 1. The max keeps a widget narrower than the thumb from reversing the travel.
    const double x = half + position() * std::max(0.0, width() - 2 * half);
    const double cy = height() / 2.0;
    // Left of the thumb's centre is filled in the thumb colour; the rest uses the faded colour.
    p.fillRect(QRectF(half, cy - kTrackHeight / 2.0, x - half, kTrackHeight), thumb);
    p.fillRect(QRectF(x, cy - kTrackHeight / 2.0, width() - half - x, kTrackHeight), inactive);
    QPainterPath path;
    const QRectF box(x - half, cy - kThumbHeight / 2.0, kThumbWidth, kThumbHeight);
    path.addRoundedRect(box, kThumbRadius, kThumbRadius);
    p.fillPath(path, thumb);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text is inset 2 px on each side and centred in the thumb.
    p.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignCenter, thumbText());
}

EdgeThicknessControl::EdgeThicknessControl(double value, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("edgeThicknessControl"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    m_slider = new RectValueSlider(kMin, kMax, QStringLiteral("px"), {}, this);
    m_slider->setRange(kMin, kMax);
    m_slider->setSingleStep(1);
    // Both steps are 1, so a key press or a click on the track moves exactly one pixel value.
    m_slider->setPageStep(1);
    // A stored value outside the range is shown at the nearer end.
    m_slider->setValue(int(std::lround(std::clamp(value, double(kMin), double(kMax)))));
    m_slider->setAccessibleName(QString::number(qint64(value)));
    // Without a callback the slider is disabled and only shows the value.
    m_slider->setEnabled(bool(onChanged));
    layout->addWidget(m_slider);
    if (onChanged) {
        connect(m_slider, &QSlider::valueChanged, this, [this, onChanged = std::move(onChanged)](int v) {
            m_slider->setAccessibleName(QString::number(v) + QStringLiteral("px"));
            onChanged(v);
        });
    }
}

// The debouncer needs an initial value here. It is built with an empty callback, then replaced in
// the body once the guarded pointers exist.
CustomScaleMenuControls::CustomScaleMenuControls(FFI& ffi, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_ffi(&ffi)
    , m_onChanged(std::move(onChanged))
    , m_debouncer(ffi.context().clock(), kDebounceMs, kDefaultCustomScalePercent, {})
{
    setObjectName(QStringLiteral("customScaleControls"));
    WindowContext& ctx = ffi.context();
    // The settled percent goes to the session, whether or not the row is still shown.
    QPointer<FFI> bundle(&ffi);
    QPointer<CustomScaleMenuControls> self(this);
    m_debouncer = Debouncer<int>(ctx.clock(), kDebounceMs, kDefaultCustomScalePercent, [bundle, self](const int& v) {
        runDetached(applyScale(bundle, self, v), QStringLiteral("Failed to apply the custom scale: "));
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    const auto button = [&](const char* name, const char* icon, const char* tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(QIcon(app_icons::pixmap(QString::fromLatin1(icon), palette().color(QPalette::WindowText), 16,
                                           devicePixelRatioF())));
        b->setIconSize(QSize(16, 16));
        b->setMinimumSize(28, 28);
        b->setAutoRaise(true);
        b->setToolTip(translate(ctx, QString::fromLatin1(tip)));
        return b;
    };
    m_minus = button("customScaleMinus", "minus", "Decrease");
    m_slider = new RectValueSlider(kMinCustomScalePercent, kMaxCustomScalePercent, QStringLiteral("%"),
                                   [](double pos) { return mapPosToPercent(pos); }, this);
    m_slider->setObjectName(QStringLiteral("customScaleSlider"));
    // Integer steps 0..kCustomScaleDivisions. A step v is handed on as position v /
    // kCustomScaleDivisions.
    m_slider->setRange(0, kCustomScaleDivisions);
    m_slider->setAccessibleName(translate(ctx, QStringLiteral("Custom scale slider")));
    m_plus = button("customScalePlus", "plus", "Increase");
    layout->addWidget(m_minus);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_plus);
    showValue(kDefaultCustomScalePercent, 0.0);
    connect(m_minus, &QToolButton::clicked, this, [this] { nudgeScale(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { nudgeScale(1); });
    // showValue raises m_showing around its own setPosition, so that move is not taken for a drag
    // and sent again.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_showing) {
            onSliderChanged(double(v) / kCustomScaleDivisions);
        }
    });
    // The stored percent once the row is up.
    QMetaObject::invokeMethod(
        this, [self] {
            if (self) {
                runDetached(self->readInitial(), QStringLiteral("[CustomScale] Failed to get initial value: "));
            }
        },
        Qt::QueuedConnection);
}

CustomScaleMenuControls::~CustomScaleMenuControls()
{
    // The thumb already shows a percent still waiting: closing applies it rather than losing it.
    m_debouncer.flush();
}

// The row can be destroyed while the session is queried, so self is checked after the await before
// any member is touched.
QCoro::Task<void> CustomScaleMenuControls::readInitial()
{
    QPointer<CustomScaleMenuControls> self(this);
    QPointer<FFI> ffi = m_ffi;
    if (!ffi) {
        co_return;
    }
    const int percent = co_await getSessionCustomScalePercent(ffi->context(), ffi->sessionId());
    if (self) {
        showValue(percent, mapPercentToPos(percent));
        // The session holds this percent, not the start value: moving back to 100 % from a
        // stored 250 % must still reach it.
        m_debouncer.assumeDelivered(percent);
    }
}

// Records both the percent and the exact position. m_showing is true only while setPosition may
// emit valueChanged.
void CustomScaleMenuControls::showValue(int percent, double pos)
{
    m_scaleValue = percent;
    m_sliderPos = pos;
    m_showing = true;
    m_slider->setPosition(pos);
    m_showing = false;
    m_slider->setAccessibleDescription(QString::number(percent) + QStringLiteral("%"));
    m_slider->update();
}

void CustomScaleMenuControls::onSliderChanged(double x)
{
    // Snaps the raw position first, then maps it. A drag that stays inside one snap repeats the
    // same pair and stops at the check below.
    const double p = snapNormalizedPos(x);
    const int v = mapPosToPercent(p);
    if (v == m_scaleValue && p == m_sliderPos) {
        return;
    }
    showValue(v, p);
    if (m_onChanged) {
        m_onChanged(v);
    }
    // The session write waits for the debouncer; the onChanged call above updates the caller at
    // once.
    m_debouncer.setValue(v);
}

void CustomScaleMenuControls::nudgeScale(int delta)
{
    // One percent from the shown value, clamped, for example 250 becomes 251. Widening to qint64
    // keeps the addition from overflowing before the clamp. The position is recomputed from the
    // percent, and setPosition's exact position keeps the thumb from reading back the rounded
    // step.
    const int v = clampCustomScalePercent(qint64(m_scaleValue) + delta);
    showValue(v, mapPercentToPos(v));
    if (m_onChanged) {
        m_onChanged(v);
    }
    m_debouncer.setValue(v);
}

// A coroutine that takes guarded pointers instead of using this, so it can finish after the row is
// gone. The percent is clamped again here.
QCoro::Task<void> CustomScaleMenuControls::applyScale(QPointer<FFI> ffi, QPointer<CustomScaleMenuControls> self,
                                                      int percent)
{
    const int v = clampCustomScalePercent(percent);
    if (self) {
        self->m_scaleValue = v;
        self->m_slider->update();
    }
    if (!ffi) {
        co_return;
    }
    try {
        talvoren::TalvorenImpl& engine = ffi->context().engine();
        const QUuid sid = ffi->sessionId();
        co_await engine.sessionSetUiOption(sid, QStringLiteral("custom_scale_percent"), QString::number(v));
        // The bundle can be destroyed during any await, so it is checked after each one before it
        // is used again.
        if (!ffi) {
            co_return;
        }
        // A missing style reads as empty, which is not "custom", so the style is then set.
        const QString style = (co_await ffi->context().engine().sessionGetViewStyle(sid)).value_or(QString());
        if (!ffi) {
            co_return;
        }
        if (style != QLatin1String("custom")) {
            co_await ffi->context().engine().sessionSetViewStyle(sid, QStringLiteral("custom"));
            if (!ffi) {
                co_return;
            }
        }
        // The canvas model takes up the new style, then onChanged reports the applied percent
        // again if the row still exists.
        co_await ffi->canvasModel.updateViewStyle();
        if (self && self->m_onChanged) {
            self->m_onChanged(v);
        }
    } catch (const std::exception& e) {
        qCWarning(lcCustomScale).noquote() << QStringLiteral("[CustomScale] Apply failed: ") + errorText(e);
    }
}
