// The dialog that sets, changes or removes the controlled side's permanent password.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class WindowContext;

// Shows the dialog on the global bundle's dialog manager and completes once it shows, not when it
// closes. After a non-empty password was stored, notEmptyCallback runs (the security settings
// switch the verification method with it); removing the password never runs it.
QCoro::Task<void> setPasswordDialog(WindowContext& ctx, std::function<void()> notEmptyCallback = {});
