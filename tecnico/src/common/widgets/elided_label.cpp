/*
 * Keeps the full string as the label's text and elides only when painting, so text() still returns
 * the whole string. minimumSizeHint is the width of "MMM…" plus margins, which lets layouts shrink
 * the label to a few characters, while sizeHint asks for the full width.
 */
#include "common/widgets/elided_label.h"

#include <QPainter>
#include <QStyle>

#include "common/outside_text.h"

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // With a fixed vertical policy, the height stays one font line plus margins.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Read by the look-over test: the cut is on purpose.
    setProperty("elidesText", true);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString& text)
{
    setText(text);
    setToolTip(outsideToolTip(text));
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("MMM…")) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

QSize ElidingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = contentsRect();
    // Cut to the contents rect at paint time, so a resize changes the cut without a new text.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment() | Qt::AlignVCenter), palette(), isEnabled(), shown, foregroundRole());
}
