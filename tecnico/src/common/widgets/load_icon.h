#pragma once

#include <QLabel>

// The application icon at size × size: "assets/icon.png", else "assets/icon.svg", else an empty
// box of that size.
QLabel* loadIcon(double size, QWidget* parent = nullptr);
