// A window on the stand-in whose API server is a fake one started for the test, with the
// global bundle and its account models.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include <fake_api/server.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../dialogs/dialog_fixture.h"
#include "wait_for.h"

namespace accounttest {

inline QByteArray scenarioFor(const std::string& apiServer)
{
    return QJsonDocument(QJsonObject{{"api_server", QString::fromStdString(apiServer)}}).toJson();
}

inline fake_api::User user(const char* name, const char* password, const char* displayName = "")
{
    fake_api::User u;
    u.name = name;
    u.password = password;
    u.displayName = displayName;
    return u;
}

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.addUser(user("ana", "pw-ana", "Ana"));
        fake.start();
        startWindow();
    }

    // A new window; the engine's stores stay unless `fresh`.
    void startWindow(bool fresh = true)
    {
        w.reset();
        w = std::make_unique<dialogtest::DialogWindow>(scenarioFor(fake.base()));
        if (fresh) {
            setOption("access_token", "");
            setOption("user_info", "");
            testsupport::waitForTask(engine().mainClearGroup());
        }
    }

    talvoren::TalvorenImpl& engine() { return w->standIn.engine(); }
    FFI& ffi() { return *w->ffi; }
    UserModel& users() { return w->ffi->userModel; }
    GroupModel& groups() { return w->ffi->groupModel; }

    void setOption(const char* key, const std::string& value)
    {
        testsupport::waitForTask(engine().mainSetLocalOption(key, QString::fromStdString(value)));
    }
    QString option(const char* key) { return engine().mainGetLocalOption(key); }

    // Logged in as that user with a live token, as a login would leave it.
    std::string logIn(const char* name = "ana")
    {
        const std::string token = fake.issueToken(name);
        setOption("access_token", token);
        users().userName.setValue(QString::fromLatin1(name));
        return token;
    }

    // What the dialogs send is checked whole, the login's password and codes too.
    static fake_api::Options recordingSecrets()
    {
        fake_api::Options o;
        o.recordSecrets = true;
        return o;
    }
    fake_api::Server fake{recordingSecrets()};
    std::unique_ptr<dialogtest::DialogWindow> w;
};

} // namespace accounttest
