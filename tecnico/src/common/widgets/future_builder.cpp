/*
 * An empty column with no margins that receives a built widget; setContent ignores a null widget.
 */
#include "common/widgets/future_builder.h"

FutureView::FutureView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void FutureView::setContent(QWidget* content)
{
    if (content) {
        layout()->addWidget(content);
    }
}
