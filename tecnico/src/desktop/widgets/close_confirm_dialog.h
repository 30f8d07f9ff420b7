#pragma once

#include <QCoro/QCoroTask>

class WindowContext;

// Asks before several tabs close at once, through the window's global dialog manager. True
// only when the user confirmed; confirming with the box unchecked turns the question off
// ("enable-confirm-closing-tabs").
QCoro::Task<bool> closeConfirmDialog(WindowContext& ctx);
