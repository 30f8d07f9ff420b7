// Stand-ins for the account login dialogs until the account login exists: they set or clear
// the global bundle's user so that the Account tab can be tried and tested.
#pragma once

#include <QCoro/QCoroTask>

class WindowContext;

// Asks for a user name; OK logs that user in.
QCoro::Task<void> loginDialog(WindowContext& ctx);
// Asks to confirm; OK logs the user out.
QCoro::Task<void> logOutConfirmDialog(WindowContext& ctx);
