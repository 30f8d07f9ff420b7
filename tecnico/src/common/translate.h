#pragma once

#include <QString>

#include <functional>

class WindowContext;

// The localised text of a text key, from the engine, in the window's locale. An error
// sentence "Failed to ...: <details>" is translated piece by piece.
QString translate(WindowContext& ctx, const QString& text);

// The same procedure over any single-key lookup.
QString translateWith(const QString& text, const std::function<QString(const QString&)>& lookup);
