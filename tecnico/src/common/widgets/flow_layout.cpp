/*
 * Lays items left to right and wraps to a new line when the next item would pass the right edge.
 * place serves both heightForWidth, which only measures, and setGeometry, which positions, so the
 * two always agree. The layout owns its items and deletes them with itself.
 */
#include "common/widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_h(hSpacing)
    , m_v(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // Out-of-range indexes give null, which ends the destructor's loop.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return place(QRect(0, 0, width, 0) - m, true) + m.top() + m.bottom();
}

QSize FlowLayout::minimumSize() const
{
    // The widest and tallest single item, since wrapping can give every item a line of its own.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect - contentsMargins(), false);
}

int FlowLayout::place(const QRect& rect, bool measureOnly) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        // An item wider than the line gets the line's width (a long chip then elides its text)
        // instead of running past the edge.
        QSize hint = item->sizeHint();
        hint.setWidth(std::max(std::min(hint.width(), rect.width()), item->minimumSize().width()));
        // rect.right() + 1 is the edge. At width 100 with 60 px items and spacing 8, the second
        // item would end at 128, so it wraps. lineHeight > 0 keeps a first item on its line
        // however wide it is.
        if (x + hint.width() > rect.right() + 1 && lineHeight > 0) {
            x = rect.x();
            y += lineHeight + m_v;
            lineHeight = 0;
        }
        if (!measureOnly) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + m_h;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The height used from the top of rect, for example two 20 px lines with spacing 8 give 48.
    return y + lineHeight - rect.y();
}
