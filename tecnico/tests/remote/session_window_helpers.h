// What the session-window tests ask of a window: a call from another window, the texts its
// session's dialogs show, its open audit notes and a dialog's button.
#pragma once

#include <QAbstractButton>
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

// The session's open end-of-connection notes.
inline QList<QWidget*> noteDialogs(const FFI* ffi)
{
    QList<QWidget*> out;
    for (const QString& tag : ffi ? ffi->dialogManager.tags() : QStringList{}) {
        QWidget* view = ffi->dialogManager.viewOf(tag);
        if (view && view->findChild<QWidget*>(QStringLiteral("noteField"))) {
            out << view;
        }
    }
    return out;
}

// A dialog's button by the untranslated text it shows.
inline QAbstractButton* buttonByKey(QWidget* view, const QString& key)
{
    for (auto* b : view ? view->findChildren<QAbstractButton*>() : QList<QAbstractButton*>()) {
        if (b->property("textKey").toString() == key) {
            return b;
        }
    }
    return nullptr;
}

} // namespace sessionwindowtest
