// Short notices over the window, and the fingerprint copy that confirms with one.
#pragma once

#include <QPointF>
#include <QString>

#include <chrono>

class QLabel;
class WindowContext;

inline constexpr std::chrono::milliseconds kToastLifetime{3000};

// A text that floats at `alignment` (−1 to 1 across and down; by default centred, nine tenths
// of the way down) for three seconds and takes no input. Toasts are not queued: several at
// once overlap. Nothing shows in a window without a root overlay. Returns the toast's label.
// The error style draws it on red.
enum class ToastStyle { plain, error };

QLabel* showToast(WindowContext& ctx, const QString& text, QPointF alignment = QPointF(0, 0.8),
                  ToastStyle style = ToastStyle::plain);

// A session's toast: its lifetime on the window's clock, red for errors, a loading indicator in
// place of the text, closed by a click, and replacing the previous such toast of the window.
struct ToastOptions {
    std::chrono::milliseconds duration = kToastLifetime;
    bool error = false;
    bool loading = false;
    bool closeOnClick = true;
    bool replacePrevious = true;
};
QLabel* showToast(WindowContext& ctx, const QString& text, const ToastOptions& options,
                  QPointF alignment = QPointF(0, 0.8));

// Copies a non-empty fingerprint and says so; an empty one only says there is none.
void onCopyFingerprint(WindowContext& ctx, const QString& fingerprint);
