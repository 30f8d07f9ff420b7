// Which help card the home page shows, and the messaging button's link: rules without widgets.
#pragma once

#include <QString>

enum class HelpCard { none, service, update, error, install, upgrade, quit };

struct HelpCardInputs {
    bool disableInstallation = false;
    bool installed = false;
    bool outgoingOnly = false;
    bool incomingOnly = false;
    bool serviceStopped = false;
    bool daemonInstalled = false;
    bool customClient = false;
    QString updateUrl{};
    bool updateCardClosed = false;
    QString uriPrefix{};
    QString error{};
    bool installedLowerVersion = false;
    bool hideHelpCards = false;
};

// The first card that applies. It wins even when "hide-help-cards" hides it: then nothing shows,
// not even the quit button; only the service card ignores that option.
HelpCard chooseHelpCard(const HelpCardInputs& in);

// The help desk's chat link with the message "Olá! Preciso de suporte. Meu número de acesso Ondaro
// é <id>." as a URI component. No password goes into it: a third-party chat keeps its history.
QString supportMessageLink(const QString& chatLink, const QString& id);
