// The connection-manager window's own showing and hiding. Start-up prepares the window (300 ×
// 490, always on top, no system title bar); later calls act through the window operations, so
// the server and chat models can show and hide it and a test can record what they asked.
#pragma once

#include <QCoro/QCoroTask>

class WindowContext;

// With isStartup: prepared, shown and focused at full opacity. Otherwise only once start-up
// shows or hid it and while it is not fully shown: full opacity, brought back at 300 × 490 at
// the top right and in front.
QCoro::Task<void> showCmWindow(WindowContext& ctx, bool isStartup = false);
// With isStartup: prepared, then transparent, minimised and hidden. Otherwise only once start-up
// showed or hid it and while it is visible: transparent, minimised and hidden.
QCoro::Task<void> hideCmWindow(WindowContext& ctx, bool isStartup = false);
