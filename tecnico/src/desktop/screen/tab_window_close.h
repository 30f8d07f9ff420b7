// The close button of a session window whose tabs each hold a session: what it asks before every
// tab goes, shared by the tab hosts that close alike.
#pragma once

#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class DesktopTabController;
class WindowContext;

// Whether every tab may close: a single tab first offers its close-audit note, two or more ask
// closeConfirmDialog while "enable-confirm-closing-tabs" is on. False when the user declined or
// the tabs went while it asked; closing them is the caller's. A second call while the question
// is open is false and leaves the question to the user.
QCoro::Task<bool> mayCloseAllTabs(WindowContext& ctx, DesktopTabController& controller);

// The close handler a tab host gives its tab bar: the host's handleWindowCloseButton while the
// host lives, a plain yes once it is gone.
template <typename Host>
std::function<QCoro::Task<std::optional<bool>>()> windowCloseButtonHandler(Host* host)
{
    return [self = QPointer<Host>(host)]() -> QCoro::Task<std::optional<bool>> {
        if (!self) {
            return []() -> QCoro::Task<std::optional<bool>> { co_return true; }();
        }
        return self->handleWindowCloseButton();
    };
}
