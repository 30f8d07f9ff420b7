// The dialog that captures one key combination for a session action, checks it and names the
// action that already uses it.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class WindowContext;

struct RecordingResult {
    // {"action", "mods", "key"}.
    QJsonObject binding;
    // The action whose binding the new one takes over ("Replace").
    std::optional<QString> clearActionId;
};

// Opens the dialog on the window's global dialog manager; a press outside it does nothing.
// Nothing when cancelled (Escape or "Cancel"). `bindings` are the stored ones, every action's.
QCoro::Task<std::optional<RecordingResult>> showRecordingDialog(WindowContext& ctx, QString actionId,
                                                                QString actionLabel,
                                                                std::function<QString(const QString&)> labelFor,
                                                                QList<QJsonObject> bindings);
