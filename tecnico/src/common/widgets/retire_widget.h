// Taking a replaced build out of the widget tree.
#pragma once

#include <QWidget>

// Out of the tree at once (no lookup finds it, nothing draws it); deleted on a later turn, since
// the click or the store that asked for the new build may still run inside it.
inline void retireWidget(QWidget* old)
{
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}
