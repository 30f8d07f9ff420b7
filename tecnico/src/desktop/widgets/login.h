// The account login dialog (user name and password, the code step, the sign-on providers) and
// the log-out confirmation, on the global bundle's dialog manager.
#pragma once

#include <QCoro/QCoroTask>

#include <optional>

#include "common/zvks/user.h"

class WindowContext;

// True after a login, false when the user closed the dialog, none when it was removed another
// way. At most one is open: a second call gets the open one's result.
QCoro::Task<std::optional<bool>> loginDialog(WindowContext& ctx);

// The second step of a login: true once verified and logged in, none when cancelled.
QCoro::Task<std::optional<bool>> verificationCodeDialog(WindowContext& ctx, std::optional<UserPayload> user,
                                                        std::optional<QString> secret, bool isEmailCheck);

// The logged-out face of the account pages: a centred "Login" button (named `buttonName`)
// that opens the login dialog.
class QWidget* loginButtonPage(WindowContext& ctx, const class QString& buttonName, QWidget* parent);

// Asks, then logs out without waiting; returns at once.
void logOutConfirmDialog(WindowContext& ctx);
