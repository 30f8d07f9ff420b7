// The dialog that points the remote-desktop function at its own ID, relay and API servers and
// key, with the export and import of the four values through the clipboard.
#pragma once

#include <QString>

#include <functional>

class ObservableText;
class OverlayDialogManager;
class QLabel;
class QWidget;
class ServerConfig;
class WindowContext;

// The caller's rebuild: it runs the action it is given and then rebuilds.
using RebuildAction = std::function<void(const std::function<void()>&)>;

// Reads the server options and opens the dialog on the manager; onChanged runs after a save.
void showServerSettings(WindowContext& ctx, OverlayDialogManager& dialogManager, RebuildAction onChanged = {});
void showServerSettingsWithValue(WindowContext& ctx, const ServerConfig& config, OverlayDialogManager& dialogManager,
                                 RebuildAction onChanged = {});

// The orange line under the API field: shown while the API server in use for the two fields
// would be plain http to another host; follows both fields.
QLabel* ApiServerWarning(WindowContext& ctx, ObservableText* api, ObservableText* id, QWidget* parent);
