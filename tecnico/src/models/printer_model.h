// What to do with a print job a peer sends: the remembered settings, shared with the printer
// tab of the settings, and the dialog "Incoming Print Job" that asks where to print.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

struct PrinterOptions {
    // "selected", "dismiss" or empty (the default printer).
    QString action;
    // The local printers, without the application's own.
    QStringList printerNames;
    QString printerName;

    // Reads the local options. A remembered printer that is gone while "selected" is in force
    // falls back to the default printer and remembers the first printer instead.
    static PrinterOptions load(WindowContext& ctx);
};

// Shows the dialog for the event's job ("id", "path"); OK answers the engine with the chosen
// printer ("" for the default one), Cancel answers nothing.
void handlePrinterRequest(WindowContext& ctx, OverlayDialogManager& dialogManager, const QJsonObject& evt,
                          const QUuid& sessionId);
