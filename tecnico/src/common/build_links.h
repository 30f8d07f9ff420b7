// The web addresses a build is made with (CMake cache settings): the help desk's chat link, the
// download page, the base of the release notes and the public-server offer page.
#pragma once

#include <QString>

QString helpDeskChatLink();
QString downloadPageLink();
// Followed by the version.
QString releaseNotesBaseLink();
QString publicServerOfferLink();
// The end-user licence agreement the install page links to.
QString licensePageLink();
