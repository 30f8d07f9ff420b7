// A colour picker shown as an overlay dialog: a palette of primary colours or an HSV wheel.
#pragma once

#include <QColor>

#include <QCoro/QCoroTask>

class OverlayDialogManager;
class WindowContext;

// The chosen colour on OK; the start colour on Cancel, Escape, or any other close.
QCoro::Task<QColor> showColorPickerDialog(WindowContext& ctx, OverlayDialogManager& manager, QColor start);
