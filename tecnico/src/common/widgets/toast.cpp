/*
 * Shows short messages as widgets inserted into the window's root overlay and removed after a
 * while. Each `ToastEntry` covers the overlay and places its styled label by an alignment from -1
 * to 1 on each axis. It lets the pointer through unless the toast closes on click. The plain
 * `showToast` lives for `kToastLifetime`. The options form can replace earlier replaceable toasts,
 * show a spinner, close on click, and time out through the window clock. Both return the label, or
 * null when the window has no overlay host.
 */
#include "common/widgets/toast.h"

#include <QLabel>
#include <QMouseEvent>

#include <functional>
#include <QPointer>
#include <QTimer>

#include "common/launcher.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/overlay.h"
#include "common/window_clock.h"
#include "common/window_context.h"

namespace {

QString css(const QColor& c)
{
    // Alpha is written as its 0–255 value.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Fills the overlay and places its label at the alignment; the pointer passes through.
class ToastEntry final : public QWidget {
public:
    ToastEntry(const QString& text, QPointF alignment, const ColorThemeExtension& colors, bool takesInput = false,
               bool error = false)
        : m_alignment(alignment)
    {
        setObjectName(QStringLiteral("toast"));
        // Only the label takes a click, and only when it closes the toast (see the mask).
        setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);
        m_takesInput = takesInput;
        label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("toastText"));
        label->setAlignment(Qt::AlignCenter);
        // An error toast uses fixed red and white instead of the theme's colours.
        const QColor background = error ? QColor(Qt::red) : colors.toastBackground;
        const QColor foreground = error ? QColor(Qt::white) : colors.toastText;
        label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 20px;"
                                            " padding: 5px 20px; font-size: 18px; font-weight: 300; }")
                                 .arg(css(background), css(foreground)));
        label->adjustSize();
    }

    std::function<void()> onClick;

    QLabel* label;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click outside the label falls through to the default handling.
        if (onClick && label->geometry().contains(event->position().toPoint())) {
            onClick();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The label never grows beyond the entry's own size.
        const QSize s = label->sizeHint().boundedTo(size());
        // Alignment -1 is the left or top edge, 1 the right or bottom edge. For example, width
        // 400, label width 100 and x 0 give (0+1)/2×300 = 150.
        const double x = (m_alignment.x() + 1) / 2 * (width() - s.width());
        const double y = (m_alignment.y() + 1) / 2 * (height() - s.height());
        label->setGeometry(QRect(QPoint(qRound(x), qRound(y)), s));
        if (m_takesInput) {
            // The mask limits the entry's input area to the label, so clicks beside it reach the
            // widgets underneath.
            setMask(QRegion(label->geometry()));
        }
    }

private:
    QPointF m_alignment;
    bool m_takesInput = false;
};

} // namespace

QLabel* showToast(WindowContext& ctx, const QString& text, QPointF alignment, ToastStyle style)
{
    Overlay* overlay = Overlay::root(ctx);
    if (!overlay || !overlay->host()) {
        return nullptr;
    }
    auto* entry = new ToastEntry(text, alignment, MyTheme::color(overlay->host()), false, style == ToastStyle::error);
    overlay->insert(entry);
    QPointer<Overlay> guard(overlay);
    // A coarse timer may fire up to 5% early; a toast stays its full lifetime.
    QTimer::singleShot(kToastLifetime, Qt::PreciseTimer, entry, [guard, entry] {
        if (guard) {
            guard->remove(entry);
        }
    });
    return entry->label;
}

QLabel* showToast(WindowContext& ctx, const QString& text, const ToastOptions& options, QPointF alignment)
{
    Overlay* overlay = Overlay::root(ctx);
    if (!overlay || !overlay->host()) {
        return nullptr;
    }
    QPointer<Overlay> guard(overlay);
    if (options.replacePrevious) {
        // Only toasts shown with `replacePrevious` are marked replaceable, so toasts from the
        // plain form are never removed here.
        for (QWidget* old : overlay->host()->findChildren<QWidget*>(QStringLiteral("toast"))) {
            if (old->property("replaceable").toBool()) {
                overlay->remove(old);
            }
        }
    }
    // A loading toast discards its text.
    auto* entry = new ToastEntry(options.loading ? QString() : text, alignment, MyTheme::color(overlay->host()),
                                 options.closeOnClick, options.error);
    entry->setProperty("replaceable", options.replacePrevious);
    entry->setProperty("loading", options.loading);
    entry->setProperty("error", options.error);
    if (options.loading) {
        // A spinner glyph in the toast's place.
        entry->label->setObjectName(QStringLiteral("toastLoading"));
        entry->label->setText(QStringLiteral("\u25CC"));
        entry->label->adjustSize();
    }
    QPointer<QWidget> alive(entry);
    // The toast may already be gone through a click or a replacement, so both pointers are checked
    // before removal.
    const auto close = [guard, alive] {
        if (guard && alive) {
            guard->remove(alive);
        }
    };
    if (options.closeOnClick) {
        entry->onClick = close;
    }
    overlay->insert(entry);
    // The duration is passed as whole milliseconds.
    ClockTimerHandle timer = ctx.clock().singleShot(int(options.duration.count()), close);
    // A toast closed early takes its timer with it.
    QObject::connect(entry, &QObject::destroyed, [timer] { timer->cancel(); });
    return entry->label;
}

void onCopyFingerprint(WindowContext& ctx, const QString& fingerprint)
{
    if (fingerprint.isEmpty()) {
        // With no fingerprint the clipboard is left unchanged.
        showToast(ctx, translate(ctx, QStringLiteral("no fingerprints")));
        return;
    }
    Clipboard::of(ctx).setText(fingerprint);
    // The fingerprint is shown on the first line and "Copied" below it.
    showToast(ctx, fingerprint + QLatin1Char('\n') + translate(ctx, QStringLiteral("Copied")));
}
