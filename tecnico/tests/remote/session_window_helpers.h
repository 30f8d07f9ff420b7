// What the session-window tests ask of a window: a call from another window, and the texts its
// session's dialogs show.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QVariant>

#include "common/widgets/dialog_manager.h"
#include "models/ffi_bundle.h"
#include "utils/multi_window_manager.h"
#include "wait_for.h"

namespace sessionwindowtest {

inline QVariant callFrom(WindowContext& from, int target, const QString& method, QVariant argument = {})
{
    return testsupport::waitForTask(callWindow(from, target, method, std::move(argument)));
}

inline QStringList dialogTexts(FFI& ffi)
{
    QStringList out;
    for (const QString& tag : ffi.dialogManager.tags()) {
        if (QWidget* view = ffi.dialogManager.viewOf(tag)) {
            for (const QLabel* l : view->findChildren<QLabel*>()) {
                out << l->text();
            }
        }
    }
    return out;
}

} // namespace sessionwindowtest
