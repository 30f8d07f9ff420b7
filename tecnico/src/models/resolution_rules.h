// The decisions of the display menu's "Resolution" submenu, as plain functions.
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

#include "models/peer_info.h"

// Shown with keyboard control, one display shown (not all), and a virtual display or at
// least two resolutions to choose from.
bool showResolutionsMenu(bool keyboard, bool virtualDisplay, int supportedCount, int currentDisplay);
// The shown display's size in the peer's own pixels: the rectangle divided by the display's
// scale, truncated; 0 x 0 without a rectangle.
QSize currentResolutionSize(const std::optional<QRectF>& rect, double scaleOfDisplay);
// A remembered "custom" stays selected; otherwise the current size as "WxH".
QString resolutionGroupValue(const std::optional<QString>& remembered, QSize current);
// The local main display itself on a virtual display, else the supported resolution equal to it.
std::optional<Resolution> bestFitResolution(const std::optional<Resolution>& local, bool virtualDisplay,
                                            const QList<Resolution>& supported);
// Without a local size or a best fit the remote counts as fitting.
bool isRemoteResolutionFitLocal(const std::optional<Resolution>& local, const std::optional<Resolution>& bestFit,
                                QSize current);
// The size a choice asks for: "custom" takes the two fields, anything else must be "WxH".
// Nothing for a missing, malformed or zero number: a zero-sized display only breaks the peer's screen.
std::optional<QSize> resolutionChoice(const QString& value, const QString& customWidth, const QString& customHeight);
// "w" and "h" of the engine's main-display text; none when it is empty, not JSON or lacks one.
std::optional<Resolution> parseMainDisplay(const QString& text, QString* error = nullptr);
