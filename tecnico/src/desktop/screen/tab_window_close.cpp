#include "desktop/screen/tab_window_close.h"

#include "common/options.h"
#include "common/widgets/tab_controller.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "models/session_dialogs.h"

QCoro::Task<bool> mayCloseAllTabs(WindowContext& ctx, DesktopTabController& controller)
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
