/*
 * Each function returns an address fixed at compile time by a build-defined macro.
 */
#include "common/build_links.h"

QString helpDeskChatLink()
{
    return QStringLiteral(ONDARO_CHAT_LINK);
}

QString downloadPageLink()
{
    return QStringLiteral(ONDARO_DOWNLOAD_PAGE);
}

QString releaseNotesBaseLink()
{
    return QStringLiteral(ONDARO_RELEASE_NOTES_BASE);
}

QString publicServerOfferLink()
{
    return QStringLiteral(ONDARO_PUBLIC_SERVER_PAGE);
}

QString licensePageLink()
{
    return QStringLiteral(ONDARO_LICENSE_PAGE);
}
