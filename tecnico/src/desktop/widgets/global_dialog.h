// Opening a dialog on the window's global bundle without waiting for it to close, and the small
// pieces the settings dialogs share.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <functional>

#include "common/detached.h"
#include "common/widgets/dialog_manager.h"
#include "models/ffi_bundle.h"

class QLabel;
class QWidget;

// Shows the dialog on the manager; its life goes on after this returns.
template <typename T>
void showDialogDetached(OverlayDialogManager& manager, DialogBuilder<T> builder, const QString& failurePrefix)
{
    auto shown = manager.show<T>(std::move(builder));
    runDetached([](QCoro::Task<std::optional<T>> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(shown)),
                failurePrefix);
}

// The same on the global bundle's manager; a window without a global bundle shows nothing.
template <typename T>
void showGlobalDialog(WindowContext& ctx, DialogBuilder<T> builder, const QString& failurePrefix)
{
    if (FFI* ffi = globalFFI(ctx)) {
        showDialogDetached<T>(ffi->dialogManager, std::move(builder), failurePrefix);
    }
}

// The translated title of a dialog.
QLabel* dialogTitle(WindowContext& ctx, const QString& key);
// A running bar under a dialog's fields, hidden until shown.
QProgressBar* dialogProgress(QWidget* parent);
// A red line for an error under a field; hidden while empty (see showDialogError).
QLabel* dialogErrorLine(QWidget* parent, const QString& objectName);
void showDialogError(QLabel* line, const QString& text);
// The frame with "Cancel" and "OK"; Enter runs submit and Escape cancel.
QWidget* okCancelDialog(WindowContext& ctx, QWidget* title, QWidget* content, std::function<void()> submit,
                        std::function<void()> cancel);

// While it lives the dialog is busy: the flag is set and the bar shows (also across waits; an
// early return or a failure ends it).
class DialogBusy final {
public:
    DialogBusy(bool& busy, QPointer<QProgressBar> bar)
        : m_busy(busy)
        , m_bar(std::move(bar))
    {
        m_busy = true;
        if (m_bar) {
            m_bar->show();
        }
    }
    ~DialogBusy()
    {
        m_busy = false;
        if (m_bar) {
            m_bar->hide();
        }
    }
    DialogBusy(const DialogBusy&) = delete;
    DialogBusy& operator=(const DialogBusy&) = delete;

private:
    bool& m_busy;
    QPointer<QProgressBar> m_bar;
};
