// What the peer directory's widget tests share: finding what is shown, open menus and their rows.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "common/widgets/custom_alert_dialog.h"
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

// The OK button of the dialog that holds the widget.
inline QPushButton* okOf(QWidget* inside)
{
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<CustomAlertDialog*>(w)) {
            return dialog->findChild<QPushButton*>("okButton");
        }
    }
    return nullptr;
}

} // namespace peertest
