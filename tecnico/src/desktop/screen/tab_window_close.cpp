#include "desktop/screen/tab_window_close.h"

#include "common/options.h"
#include "common/widgets/tab_controller.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "models/session_dialogs.h"

namespace {

// Marks the controller while its window's close question is open; the mark dies with it.
constexpr char kAsking[] = "windowCloseAsking";

QCoro::Task<bool> askCloseAllTabs(WindowContext& ctx, DesktopTabController& controller)
{
    QPointer<DesktopTabController> tabs(&controller);
    const int count = controller.length();
    if (count == 1) {
        const QString key = controller.tabs().first().key;
        const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(key, controller);
        if (!tabs || cancelled) {
            co_return false;
        }
    }
    if (count >= 2 && mainGetLocalBoolOptionSync(ctx, QStringLiteral("enable-confirm-closing-tabs"))) {
        const bool confirmed = co_await closeConfirmDialog(ctx);
        if (!tabs || !confirmed) {
            co_return false;
        }
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> mayCloseAllTabs(WindowContext& ctx, DesktopTabController& controller)
{
    // A second close would dismiss the open question and take its empty answer as a yes.
    if (controller.property(kAsking).toBool()) {
        co_return false;
    }
    QPointer<DesktopTabController> tabs(&controller);
    controller.setProperty(kAsking, true);
    bool may = false;
    std::exception_ptr failure;
    try {
        may = co_await askCloseAllTabs(ctx, controller);
    } catch (...) {
        failure = std::current_exception();
    }
    if (tabs) {
        tabs->setProperty(kAsking, false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return may;
}
