/*
 * Decides the home page's one help card by a fixed priority (service, update, error, install or
 * upgrade, then quit), then blanks the hideable cards when the option asks. Also builds the
 * support chat link with a prefilled message.
 */
#include "desktop/pages/home_help_cards.h"

#include <QUrl>

namespace {

HelpCard firstThatApplies(const HelpCardInputs& in)
{
    // E.g. installed, allowed to install, not outgoing-only, service running, no daemon: service
    // wins over any error.
    if (!in.disableInstallation && in.installed && !in.outgoingOnly && !in.serviceStopped && !in.daemonInstalled) {
        return HelpCard::service;
    }
    if (!in.customClient && !in.updateUrl.isEmpty() && !in.updateCardClosed &&
        in.uriPrefix.contains(QLatin1String("talvoren"))) {
        return HelpCard::update;
    }
    if (!in.error.isEmpty()) {
        return HelpCard::error;
    }
    if (!in.disableInstallation) {
        if (!in.installed) {
            return HelpCard::install;
        }
        if (in.installedLowerVersion) {
            return HelpCard::upgrade;
        }
    }
    // Quit shows only when no earlier card applies and the client is incoming-only.
    return in.incomingOnly ? HelpCard::quit : HelpCard::none;
}

} // namespace

HelpCard chooseHelpCard(const HelpCardInputs& in)
{
    const HelpCard card = firstThatApplies(in);
    const bool hideable = card == HelpCard::update || card == HelpCard::error || card == HelpCard::install ||
                          card == HelpCard::upgrade;
    // A hidden winner is not replaced by a later card: with an error present and hideHelpCards
    // set, the result is none even when incomingOnly would give quit.
    return in.hideHelpCards && hideable ? HelpCard::none : card;
}

QString supportMessageLink(const QString& chatLink, const QString& id)
{
    QString trimmed = id;
    // Spaces are removed, so an id shown as "123 456 789" goes into the message as "123456789".
    trimmed.remove(QLatin1Char(' '));
    const QString message = QStringLiteral("Olá! Preciso de suporte. Meu número de acesso Ondaro é ") + trimmed +
                            QLatin1Char('.');
    // As a URI component: the unreserved marks !'()* stay as they are.
    return chatLink + QStringLiteral("?text=") + QString::fromLatin1(QUrl::toPercentEncoding(message, "!'()*"));
}
