/*
 * Plain decisions for a connection-manager card, computed from a Client and a few settings with no
 * widget state. They cover the split of the window's width between card and side page, which
 * permission toggles exist, which panel state the client is in, and the buttons that state shows.
 * cmPanelButtons builds on cmPanelOf, and both read the client's type() and flags.
 */
#include "models/cm_card_rules.h"

namespace {

constexpr int kNarrow = 300;
constexpr int kWide = 700;
constexpr int kSnap = 50;

} // namespace

CmPageArea cmPageArea(int width)
{
    // Within 50 of the thresholds the card gives way. Widths 650 to 700 give a = 700 - width, so
    // the side stays 400 and the card is width - 400 (680 gives 280 and 400). Widths 250 to 300
    // give a card as wide as the window and no side. Otherwise a resets to 0: 800 gives 300 and
    // 500, and 200 gives a card of 300.
    int a = width > kNarrow ? kWide - width : kNarrow - width;
    if (a < 0 || a > kSnap) {
        a = 0;
    }
    CmPageArea area;
    area.card = kNarrow - a;
    area.side = width > kNarrow ? width - (kNarrow - a) : 0;
    return area;
}

QStringList permissionToggleNames(const Client& client, bool privacyModeSupported)
{
    // The camera test comes after file, port-forward and terminal clients have already been sent
    // away with no toggles.
    const ClientType type = client.type();
    if (client.disconnected || type == ClientType::file || type == ClientType::portForward ||
        type == ClientType::terminal) {
        return {};
    }
    if (type == ClientType::camera) {
        return {QStringLiteral("audio"), QStringLiteral("recording")};
    }
    QStringList names{QStringLiteral("keyboard"), QStringLiteral("clipboard"), QStringLiteral("audio"),
                      QStringLiteral("file"),     QStringLiteral("restart"),   QStringLiteral("recording"),
                      QStringLiteral("block_input")};
    if (privacyModeSupported) {
        names << QStringLiteral("privacy_mode");
    }
    return names;
}

CmPanel cmPanelOf(const Client& client)
{
    if (!client.authorized) {
        return CmPanel::waiting;
    }
    return client.disconnected ? CmPanel::closing : CmPanel::session;
}

QStringList cmPanelButtons(const Client& client, const CmPanelInputs& in)
{
    const bool remote = client.type() == ClientType::remote;
    QStringList out;
    switch (cmPanelOf(client)) {
    case CmPanel::waiting: {
        // Any approve mode but "password", an empty one included, offers Accept; in password mode
        // only Cancel remains, and "Accept and Elevate" also needs Accept to be on offer.
        const bool accept = in.approveMode != QLatin1String("password");
        if (in.canElevate && in.showElevation && remote && !in.hideElevateInAccept && accept) {
            out << QStringLiteral("Accept and Elevate");
        }
        if (accept) {
            out << QStringLiteral("Accept");
        }
        out << QStringLiteral("Cancel");
        break;
    }
    case CmPanel::closing:
        out << QStringLiteral("Close");
        break;
    case CmPanel::session:
        // Session buttons add up: a client in a call, with an incoming call and from a switch
        // shows all of them, with Disconnect always last.
        if (client.inVoiceCall) {
            out << QStringLiteral("Audio input") << QStringLiteral("Stop voice call");
        }
        if (client.incomingVoiceCall) {
            out << QStringLiteral("Accept") << QStringLiteral("Dismiss");
        }
        if (client.fromSwitch) {
            out << QStringLiteral("Switch Sides");
        }
        if (in.canElevate && in.showElevation && remote) {
            out << QStringLiteral("Elevate");
        }
        out << QStringLiteral("Disconnect");
        break;
    }
    return out;
}
