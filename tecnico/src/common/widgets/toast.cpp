#include "common/widgets/toast.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "common/launcher.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/overlay.h"

namespace {

QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Fills the overlay and places its label at the alignment; the pointer passes through.
class ToastEntry final : public QWidget {
public:
    ToastEntry(const QString& text, QPointF alignment, const ColorThemeExtension& colors, ToastStyle style)
        : m_alignment(alignment)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("toastText"));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 20px;"
                                            " padding: 5px 20px; font-size: 18px; font-weight: 300; }")
                                 .arg(css(style == ToastStyle::error ? QColor(Qt::red) : colors.toastBackground),
                                      css(style == ToastStyle::error ? QColor(Qt::white) : colors.toastText)));
        label->adjustSize();
    }

    QLabel* label;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QSize s = label->sizeHint().boundedTo(size());
        const double x = (m_alignment.x() + 1) / 2 * (width() - s.width());
        const double y = (m_alignment.y() + 1) / 2 * (height() - s.height());
        label->setGeometry(QRect(QPoint(qRound(x), qRound(y)), s));
    }

private:
    QPointF m_alignment;
};

} // namespace

QLabel* showToast(WindowContext& ctx, const QString& text, QPointF alignment, ToastStyle style)
{
    Overlay* overlay = Overlay::root(ctx);
    if (!overlay || !overlay->host()) {
        return nullptr;
    }
    auto* entry = new ToastEntry(text, alignment, MyTheme::color(overlay->host()), style);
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

void onCopyFingerprint(WindowContext& ctx, const QString& fingerprint)
{
    if (fingerprint.isEmpty()) {
        showToast(ctx, translate(ctx, QStringLiteral("no fingerprints")));
        return;
    }
    Clipboard::of(ctx).setText(fingerprint);
    showToast(ctx, fingerprint + QLatin1Char('\n') + translate(ctx, QStringLiteral("Copied")));
}
