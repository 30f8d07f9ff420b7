/*
 * A wrapping layout. It owns its QLayoutItems in insertion order. A single pass, arrumar, walks
 * them left to right and starts a new line when the next item would pass the right edge. That pass
 * only measures when heightForWidth calls it, and also places items when setGeometry calls it, so
 * the height reported for a width matches the placement. sizeHint and minimumSize are just the
 * largest single item plus margins, so the parent relies on height-for-width for the real height.
 */
#include "desktop/pages/ondaro/od_fluxo.h"

#include <QWidget>

#include <algorithm>

OdFluxo::OdFluxo(QWidget* parent, int espaco)
    : QLayout(parent)
    , m_espaco(espaco)
{
    // Margins start at zero, so the items reach the parent's edges unless a caller sets margins.
    setContentsMargins(0, 0, 0, 0);
}

OdFluxo::~OdFluxo()
{
    // The layout owns its items, so it takes and deletes each one. Widgets inside them are left to
    // their parent widget.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void OdFluxo::addItem(QLayoutItem* item)
{
    m_itens.append(item);
}

QLayoutItem* OdFluxo::itemAt(int indice) const
{
    // An index out of range yields nullptr, which is how QLayout callers find the end of the list.
    return indice >= 0 && indice < m_itens.size() ? m_itens.at(indice) : nullptr;
}

QLayoutItem* OdFluxo::takeAt(int indice)
{
    return indice >= 0 && indice < m_itens.size() ? m_itens.takeAt(indice) : nullptr;
}

int OdFluxo::heightForWidth(int largura) const
{
    // Measure only: the height of a zero-height area of that width, with nothing moved.
    return arrumar(QRect(0, 0, largura, 0), false);
}

QSize OdFluxo::sizeHint() const
{
    return minimumSize();
}

QSize OdFluxo::minimumSize() const
{
    QSize tamanho;
    for (const QLayoutItem* item : m_itens) {
        // Each dimension takes its largest value across the items, so any single item fits on a
        // line.
        tamanho = tamanho.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return tamanho + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void OdFluxo::setGeometry(const QRect& area)
{
    QLayout::setGeometry(area);
    arrumar(area, true);
}

int OdFluxo::arrumar(const QRect& area, bool aplicar) const
{
    const QRect util = area.marginsRemoved(contentsMargins());
    int x = util.x();
    int y = util.y();
    int alturaLinha = 0;
    for (QLayoutItem* item : m_itens) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize tamanho = item->sizeHint();
        // The x > util.x() test keeps an item that is wider than the area alone on its own line,
        // overflowing, instead of wrapping forever. Example: width 100, spacing 8, items 60 wide.
        // The first goes at x 0 and moves x to 68; since 68 + 60 > 100, the second starts the next
        // line.
        if (x > util.x() && x + tamanho.width() > util.right() + 1) {
            x = util.x();
            y += alturaLinha + m_espaco;
            alturaLinha = 0;
        }
        if (aplicar) {
            item->setGeometry(QRect(QPoint(x, y), tamanho));
        }
        x += tamanho.width() + m_espaco;
        // Each line is as tall as its tallest item.
        alturaLinha = std::max(alturaLinha, tamanho.height());
    }
    // The bottom of the last line, counted from the area's top, plus the bottom margin. With no
    // visible items this is just the top and bottom margins.
    return y + alturaLinha - area.y() + contentsMargins().bottom();
}
