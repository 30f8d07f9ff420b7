// What a connection-manager card shows, as plain decisions: the page area's split, the
// permission toggles and the control panel's buttons.
#pragma once

#include <QString>
#include <QStringList>

#include "models/cm_client.h"

// The card's width and, left of it, the side page's (0: none) for the window's width.
struct CmPageArea {
    int card = 0;
    int side = 0;
    bool operator==(const CmPageArea&) const = default;
};
CmPageArea cmPageArea(int width);

// The permission names of the client's board, in board order; none for file, port-forward and
// terminal clients and for ended connections; a camera client has audio and recording only.
QStringList permissionToggleNames(const Client& client, bool privacyModeSupported);

enum class CmPanel { waiting, closing, session };
CmPanel cmPanelOf(const Client& client);

struct CmPanelInputs {
    bool canElevate = false;
    bool showElevation = false;
    QString approveMode;
    // The built-in option "hide-elevate-button-in-accept-window" is "Y".
    bool hideElevateInAccept = false;
};
// The panel's buttons by their text keys, top to bottom, left to right.
QStringList cmPanelButtons(const Client& client, const CmPanelInputs& in);
