// An underlined text that acts as a button: plain text, never markup, a pointing hand.
#pragma once

#include <QPushButton>

QPushButton* linkButton(const QString& text, int pixelSize, QWidget* parent = nullptr);
