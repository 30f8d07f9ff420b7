// The address-book tests' window: the fake API server seeded with a personal book and shared
// books, and helpers that read what the fake received.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <string>
#include <vector>

#include "account_fixture.h"
#include "models/ab_model.h"

namespace abtest {

inline std::string peersJson(int count, const char* prefix = "1")
{
    QJsonArray a;
    for (int i = 0; i < count; ++i) {
        a.append(QJsonObject{{"id", QString("%1%2").arg(prefix).arg(i, 4, 10, QChar('0'))}, {"tags", QJsonArray{}}});
    }
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

inline QJsonValue parsed(const std::string& text)
{
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    return d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
}

inline QStringList ids(const QList<Peer>& peers)
{
    QStringList out;
    for (const Peer& p : peers) {
        out << p.id;
    }
    return out;
}

inline QStringList texts(const QList<QLabel*>& labels)
{
    QStringList out;
    for (QLabel* l : labels) {
        out << l->text();
    }
    return out;
}

class AbTest : public accounttest::AccountTest {
protected:
    void SetUp() override
    {
        accounttest::AccountTest::SetUp();
        // The engine's stores outlive a test: no other API server, remembered book, cache or switch.
        testsupport::waitForTask(engine().mainSetOption("api-server", ""));
        testsupport::waitForTask(engine().setLocalUiOption("current-ab-name", ""));
        setOption("sync-ab-with-recent-sessions", "");
        setOption("enable-ui-http-on-core", "");
        testsupport::waitForTask(engine().mainClearAb());
        fake.setPersonalGuid("p1");
        fake.setBookTags("p1", R"([{"name":"loja","color":4283215696},{"name":"casa","color":4294198070}])");
        fake.setBookPeers("p1", R"([{"id":"111","alias":"Caixa","tags":["loja"],"hash":"h1","username":"u1"},
                                    {"id":"222","alias":"","tags":[],"hash":""}])");
        fake.setSharedProfiles(R"([{"guid":"s1","name":"Suporte","owner":"joao","rule":1,"info":{"password":"padrao"}},
                                   {"guid":"s2","name":"Financeiro","owner":"ana","rule":2}])");
        fake.setBookPeers("s1", R"([{"id":"333","password":"segredo","tags":[]}])");
        fake.setBookPeers("s2", R"([{"id":"444","tags":["x"]}])");
        fake.setBookTags("s2", R"([{"name":"x","color":4280391411}])");
    }

    AbModel& ab() { return w->ffi->abModel; }

    // Logged in and pulled as the login does.
    void pulled()
    {
        logIn();
        testsupport::waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
        ASSERT_TRUE(testsupport::spinUntil([&] { return ab().current().initialized && !ab().pulling; }));
    }

    // The paths the fake received, in order, with the method first.
    QStringList paths()
    {
        QStringList out;
        for (const auto& r : fake.received()) {
            out << QString::fromStdString(r.method + " " + r.path);
        }
        return out;
    }

    std::vector<fake_api::Received> changes(const char* method, const char* path)
    {
        return fake.received(method, path);
    }

    // The toasts on the window now, oldest first.
    QStringList toasts() { return texts(w->window->findChildren<QLabel*>("toastText")); }
};

} // namespace abtest
