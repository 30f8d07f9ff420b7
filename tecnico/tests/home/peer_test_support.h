// What the peer directory's widget tests share: finding what is shown, open menus and their rows.
#pragma once

#include <QLabel>
#include <QWidget>

#include "desktop/widgets/popup_menu.h"

namespace peertest {

// The first shown child (of that name): closed dialogs and rebuilt parts wait hidden for deletion.
template <typename T = QWidget>
T* shown(const QWidget* parent, const char* name = nullptr)
{
    for (T* w : parent->findChildren<T*>(name ? QString::fromLatin1(name) : QString())) {
        if (w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

inline PopupMenuRoute* openRoute(QWidget* top)
{
    for (PopupMenuRoute* r : top->findChildren<PopupMenuRoute*>()) {
        if (r->isOpen()) {
            return r;
        }
    }
    return nullptr;
}

inline void closeMenus(QWidget* top)
{
    while (PopupMenuRoute* r = openRoute(top)) {
        r->pop();
    }
}

} // namespace peertest
