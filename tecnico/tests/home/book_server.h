// A fake API server that holds the books a test put into the address-book model, so that the
// model's changes reach a server and its quiet re-pulls read them back.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fake_api/server.h>

#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "wait_for.h"

namespace peertest {

class BookServer {
public:
    BookServer()
    {
        fake_api::User ana;
        ana.name = "ana";
        ana.password = "pw-ana";
        fake.addUser(ana);
        fake.start();
    }
    // The engine's stores outlive the test: the server and the login go with it.
    ~BookServer()
    {
        if (m_engine) {
            testsupport::waitForTask(m_engine->mainSetOption("api-server", QString()));
            testsupport::waitForTask(m_engine->mainSetLocalOption("access_token", QString()));
        }
    }
    BookServer(const BookServer&) = delete;
    BookServer& operator=(const BookServer&) = delete;

    // Logs "ana" in against this server and serves `books` as `AbModel::setBooks` names them,
    // then fills the model with them.
    void serve(talvoren::TalvorenImpl& engine, FFI& ffi, const QList<AddressBookEntry>& books,
               std::optional<QString> current = std::nullopt)
    {
        m_engine = &engine;
        testsupport::waitForTask(engine.mainSetOption("api-server", QString::fromStdString(fake.base())));
        testsupport::waitForTask(
            engine.mainSetLocalOption("access_token", QString::fromStdString(fake.issueToken("ana"))));
        ffi.userModel.userName.setValue("ana");
        QJsonArray profiles;
        for (const AddressBookEntry& e : books) {
            const QString guid = AbModel::guidFor(e);
            if (e.personal) {
                fake.setPersonalGuid(guid.toStdString());
            } else {
                profiles.append(QJsonObject{{"guid", guid}, {"name", e.name}, {"rule", e.rule}});
            }
            QJsonArray peers;
            for (const Peer& p : e.peers) {
                peers.append(QJsonDocument::fromJson(p.toJson()).object());
            }
            QJsonArray tags;
            for (const QString& t : e.tags) {
                tags.append(QJsonObject{{"name", t}, {"color", qint64(e.tagColors.value(t, QColor(Qt::gray)).rgba())}});
            }
            fake.setBookPeers(guid.toStdString(), QJsonDocument(peers).toJson().toStdString());
            fake.setBookTags(guid.toStdString(), QJsonDocument(tags).toJson().toStdString());
        }
        fake.setSharedProfiles(QJsonDocument(profiles).toJson().toStdString());
        ffi.abModel.setBooks(books, current);
    }

    fake_api::Server fake;

private:
    talvoren::TalvorenImpl* m_engine = nullptr;
};

} // namespace peertest
