// The server settings dialog with a user logged in to the fake API server: moving to another API
// server logs that user out at the old one.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "desktop/widgets/server_settings_dialog.h"
#include "qt_printers.h"

using namespace accounttest;
using testsupport::spinUntil;

TEST_F(AccountTest, AnotherApiServerInTheServerSettingsLogsTheUserOutAtTheOldOne)
{
    const std::string token = logIn();
    showServerSettings(w->ctx(), w->dm());
    QLineEdit* api = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        const auto tags = w->dm().tags();
        QWidget* view = tags.isEmpty() ? nullptr : w->dm().viewOf(tags.last());
        api = view ? view->findChild<QLineEdit*>("apiServer") : nullptr;
        return api != nullptr;
    }));
    dialogtest::retype(api, QStringLiteral("https://api.other.example"));
    QTest::mouseClick(dialogtest::buttonText(w->dm().viewOf(w->dm().tags().last()), "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !fake.received("POST", "/api/logout").empty(); }));
    // The old server, which is the fake, heard the log-out with the user's token.
    EXPECT_EQ(fake.received("POST", "/api/logout")[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(testsupport::waitForTask(engine().mainGetApiServer()), "https://api.other.example");
    EXPECT_TRUE(spinUntil([&] { return w->dm().tags().isEmpty(); }));
}
