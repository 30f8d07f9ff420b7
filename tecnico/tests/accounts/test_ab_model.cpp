// The address-book records, reply decoders and the model's book-list pull against the fake API
// server: requests as sent, legacy and per-profile servers, paging, forces and the 401 log-out.
#include <QJsonArray>

#include "ab_fixture.h"
#include "common/translate.h"
#include "models/all_peers_loader.h"
#include "qt_printers.h"
#include "standin.h"

using namespace abtest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Builds a response from a status and a raw body, so the decoders can be fed directly without
// going through the server.
http::Response reply(int status, const char* body)
{
    http::Response r;
    r.statusCode = status;
    r.bodyBytes = QByteArray(body);
    return r;
}

} // namespace

TEST(AbRecords, ChangeRepliesDecodeToSuccessOrOneErrorText)
{
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* error;
    };
    // The cases trace how the decoder chooses its text. A non-empty error member wins, taken as
    // text. Otherwise a 200 gives the body itself, or empty when there is no body. Any other
    // status gives "HTTP n", followed by ", body" when the body is not empty. For example, 400
    // with an empty error gives "HTTP 400, {...}".
    const Case cases[] = {
        {"200 and no body is success", 200, "", ""},
        {"200 with an empty object is that body", 200, "{}", "{}"},
        {"500 without a body", 500, "", "HTTP 500"},
        {"403 with an error word", 403, R"({"error":"Forbidden"})", "Forbidden"},
        {"a non-text error is taken as text", 200, R"({"error":7})", "7"},
        {"an empty error falls back to the body", 400, R"({"error":""})", R"(HTTP 400, {"error":""})"},
        {"a body without error after the status", 502, "bad gateway", "HTTP 502, bad gateway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ab::_jsonDecodeActionResp(reply(c.status, c.body)), QString(c.error));
    }
}

TEST(AbRecords, MalformedObjectAndListRepliesGiveTheBodyOrTheDecodersText)
{
    const QByteArray longText(200, 'x');
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool list;
        QString expected;  // empty: the decoder's own text, checked by prefix only
        QString prefix;
    };
    // Both decoders throw AbError on a bad reply. A short non-JSON body becomes the message, with
    // "HTTP n, " in front when the status is not 200. A 200-character body is replaced by the
    // decoder's own text. JSON of the wrong kind gives the body.
    const Case cases[] = {
        {"short non-JSON is the body", 200, "not json at all here", false, "not json at all here", ""},
        {"short non-JSON with a status", 500, "not json at all here", true, "HTTP 500, not json at all here", ""},
        {"long non-JSON is the decoder's text", 200, longText, false, "", ""},
        {"long non-JSON with a status", 404, longText, true, "", "HTTP 404, "},
        {"a list where an object is wanted", 200, "[1]", false, "[1]", ""},
        {"an object where a list is wanted", 200, "{}", true, "{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::Response r;
        r.statusCode = c.status;
        r.bodyBytes = c.body;
        QString message;
        try {
            if (c.list) {
                ab::_jsonDecodeRespList(r);
            } else {
                ab::_jsonDecodeRespMap(r);
            }
            // Reaching this line means the decoder returned instead of throwing, which every case
            // here counts as a failure.
            ADD_FAILURE() << "decoded";
        } catch (const AbError& e) {
            message = QString::fromUtf8(e.what());
        }
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(message, c.expected);
        } else {
            EXPECT_TRUE(message.startsWith(c.prefix)) << message.toStdString();
            // No run of x's may appear, which shows the long body was not copied into the message.
            EXPECT_FALSE(message.contains("xxxx")) << "not the body itself";
            EXPECT_GT(message.size(), c.prefix.size());
        }
    }
    EXPECT_EQ(ab::_jsonDecodeRespList(reply(200, R"([{"name":"a"}])")).size(), 1);
}

class AbModelTest : public AbTest {};

TEST_F(AbModelTest, RulesWritableBooksAndTagFiltering)
{
    struct Rule {
        int rule;
        const char* desc;
    };
    // Rules 1 to 3 have translated names; any other number, 0 and 4 included, is shown as its
    // digits through the same translate call.
    for (const Rule& r : {Rule{1, "Read-only"}, Rule{2, "Read/Write"}, Rule{3, "Full Control"}, Rule{4, "4"},
                          Rule{0, "0"}}) {
        EXPECT_EQ(ShareRule::desc(w->ctx(), r.rule), translate(w->ctx(), r.desc)) << r.rule;
    }
    ab().setBooks({AddressBookEntry{.name = kPersonalAbName, .personal = true, .tags = {"a", "b"}},
                   AddressBookEntry{.name = "R", .rule = 1}, AddressBookEntry{.name = "W", .rule = 2},
                   AddressBookEntry{.name = "F", .rule = 3}, AddressBookEntry{.name = "Odd", .rule = 7}});
    // Only the personal book and the books with rule 2 or 3 are writable; rule 1 and the unknown
    // rule 7 are not.
    EXPECT_EQ(ab().addressBooksCanWrite(), (QStringList{kPersonalAbName, "W", "F"}));
    EXPECT_FALSE(ab().current().canWrite()) << "no book is current: the placeholder";
    EXPECT_EQ(ab().current().name(), "dummpy");
    // The legacy wrapper around the model reports itself as writable and personal.
    LegacyAb legacy(ab());
    EXPECT_TRUE(legacy.canWrite());
    EXPECT_TRUE(legacy.isPersonal());

    struct Tags {
        const char* name;
        QJsonObject peer;
        QJsonValue expected;  // undefined: the member is gone
    };
    // Pruning against the personal book's tags, a and b: tags it lacks are dropped, the peer's
    // order is kept, and a tags member that is not an array is removed entirely.
    const Tags cases[] = {
        {"unknown tags dropped", QJsonObject{{"tags", QJsonArray{"a", "x"}}}, QJsonArray{"a"}},
        {"order kept", QJsonObject{{"tags", QJsonArray{"b", "a"}}}, QJsonArray{"b", "a"}},
        {"a text member goes", QJsonObject{{"tags", "a"}}, QJsonValue(QJsonValue::Undefined)},
        {"no member stays absent", QJsonObject{{"id", "1"}}, QJsonValue(QJsonValue::Undefined)},
    };
    BaseAb* personal = ab().book(kPersonalAbName);
    ASSERT_NE(personal, nullptr);
    for (const Tags& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject peer = c.peer;
        personal->removeNonExistentTags(peer);
        EXPECT_EQ(peer.value("tags"), c.expected);
    }
}

TEST_F(AbModelTest, AFullPullSendsTheListRequestsAsBodilessPostsAndLoadsTheCurrentBook)
{
    const std::string token = logIn();
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_TRUE(spinUntil([&] { return ab().current().initialized; }));
    // The pull runs in this order: the personal book, then the settings, then the shared profiles,
    // then the current book's peers and tags under guid p1.
    EXPECT_EQ(paths().mid(0, 5), (QStringList{"POST /api/ab/personal", "POST /api/ab/settings",
                                              "POST /api/ab/shared/profiles", "POST /api/ab/peers",
                                              "POST /api/ab/tags/p1"}));
    // Every address-book request carries the bearer token, a JSON content type and a zero length
    // with no body, including the paged ones, whose arguments travel in the query.
    for (const auto& r : fake.received()) {
        if (r.path.rfind("/api/ab", 0) != 0) {
            continue;
        }
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Content-Length"), "0");
        EXPECT_TRUE(r.body.empty());
    }
    const auto peers = fake.received("POST", "/api/ab/peers");
    ASSERT_FALSE(peers.empty());
    // The first peer page is asked with current=1, pageSize=100 and the personal guid.
    EXPECT_EQ(peers[0].param("current"), "1");
    EXPECT_EQ(peers[0].param("pageSize"), "100");
    EXPECT_EQ(peers[0].param("ab"), "p1");

    EXPECT_EQ(ab().addressBookNames(), (QStringList{kPersonalAbName, "Suporte", "Financeiro"}));
    EXPECT_EQ(ab().currentName.value(), kPersonalAbName);
    EXPECT_FALSE(ab().legacyMode.value());
    EXPECT_EQ(ids(ab().currentAbPeers()), (QStringList{"111", "222"}));
    EXPECT_EQ(ab().currentAbTags(), (QStringList{"loja", "casa"}));
    // The tag colour comes from the tags reply, while the untagged pseudo-tag always uses
    // kUntaggedColor.
    EXPECT_EQ(ab().getCurrentAbTagColor("loja").rgba(), 4283215696u);
    EXPECT_EQ(ab().getCurrentAbTagColor(kUntagged).rgba(), kUntaggedColor);
    EXPECT_EQ(ab().getPeerTags("111"), QStringList{"loja"});
    auto* personal = qobject_cast<Ab*>(ab().book(kPersonalAbName));
    ASSERT_NE(personal, nullptr);
    EXPECT_TRUE(personal->personal());
    EXPECT_EQ(personal->profile().owner, "ana");
    EXPECT_EQ(personal->profile().rule, 1);
    // A list pull loads only the current book, so the other books stay uninitialised until they
    // are chosen.
    EXPECT_FALSE(ab().book("Suporte")->initialized) << "only the current book is pulled";
    EXPECT_TRUE(ab().listInitialized);
    EXPECT_TRUE(ab().pulledOnce);
    EXPECT_TRUE(ab().abPullError().isEmpty());
    // The peer list of the tab follows the current book.
    ASSERT_TRUE(spinUntil([&] { return ids(ab().peersModel.peers()) == QStringList({"111", "222"}); }));
}

TEST_F(AbModelTest, ForcesDecideWhatIsPulledAgain)
{
    pulled();
    struct Case {
        const char* name;
        std::optional<ForcePullAb> force;
        QStringList expected;
    };
    // After a pull, no force sends nothing; current re-asks only the peers and tags;
    // listAndCurrent repeats everything, settings included, while the limit is still 0.
    const Case cases[] = {
        {"no force after a pull does nothing", std::nullopt, {}},
        {"current pulls the current book only", ForcePullAb::current, {"POST /api/ab/peers", "POST /api/ab/tags/p1"}},
        {"listAndCurrent repeats the list, the settings only while the limit is 0", ForcePullAb::listAndCurrent,
         {"POST /api/ab/personal", "POST /api/ab/settings", "POST /api/ab/shared/profiles", "POST /api/ab/peers",
          "POST /api/ab/tags/p1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearReceived();
        waitForTask(ab().pullAb(c.force));
        ASSERT_TRUE(spinUntil([&] { return !ab().current().pulling; }));
        EXPECT_EQ(paths(), c.expected);
    }
    // Once the settings give a limit of 5, later list pulls skip the settings request.
    fake.setAbSettings(R"({"max_peer_one_ab": 5})");
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    EXPECT_EQ(ab().maxPeerOneAb, 5);
    fake.clearReceived();
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    EXPECT_FALSE(paths().contains("POST /api/ab/settings")) << "a known limit is not asked again";
}

TEST_F(AbModelTest, ALegacyServerGivesTheSingleLegacyBookUntilItOffersPersonalBooks)
{
    // An empty personal guid makes the model treat the server as legacy: a single legacy book,
    // with no settings or profile requests.
    fake.setPersonalGuid("");
    fake.setLegacyAb(R"({"tags":["t"],"peers":[{"id":"9","tags":["t"],"hash":"hh"}],"tag_colors":"{\"t\":1}"})");
    logIn();
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_TRUE(spinUntil([&] { return ab().current().initialized; }));
    EXPECT_TRUE(ab().legacyMode.value());
    EXPECT_EQ(ab().addressBookNames(), QStringList{kLegacyAbName});
    EXPECT_EQ(ab().currentName.value(), kLegacyAbName);
    EXPECT_EQ(ids(ab().currentAbPeers()), QStringList{"9"});
    EXPECT_FALSE(paths().contains("POST /api/ab/settings")) << "no per-book settings on a legacy server";
    EXPECT_FALSE(paths().contains("POST /api/ab/shared/profiles"));

    // Once the server offers a personal guid, the next full pull leaves legacy mode and lists the
    // personal and shared books.
    fake.setPersonalGuid("p1");
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_TRUE(spinUntil([&] { return ab().current().initialized && ab().currentName.value() == kPersonalAbName; }));
    EXPECT_FALSE(ab().legacyMode.value());
    EXPECT_EQ(ab().addressBookNames(), (QStringList{kPersonalAbName, "Suporte", "Financeiro"}));
}

TEST_F(AbModelTest, SharedProfilesArePagedByTheirTotalAndSameNamesGiveOneBook)
{
    QJsonArray profiles;
    // There are 231 profiles in all: 230 named B0 to B229, plus a later profile that reuses the
    // name B3.
    for (int i = 0; i < 230; ++i) {
        profiles.append(QJsonObject{{"guid", QString("g%1").arg(i)}, {"name", QString("B%1").arg(i)}, {"rule", 2}});
    }
    profiles.append(QJsonObject{{"guid", "late"}, {"name", "B3"}, {"owner", "joao"}, {"rule", 3}});
    fake.setSharedProfiles(QJsonDocument(profiles).toJson().toStdString());
    logIn();
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    const auto asked = fake.received("POST", "/api/ab/shared/profiles");
    // The 231 profiles are fetched in three requests, the last one asked with current=3.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].param("current"), "3");
    // The duplicate B3 adds no entry, so there are 231 names: the personal book plus 230.
    EXPECT_EQ(ab().addressBookNames().size(), 1 + 230);
    auto* b3 = qobject_cast<Ab*>(ab().book("B3"));
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(b3->profile().guid, "late") << "the later profile of a name replaces the earlier in place";
    // Index 4 is B3's first place, right after the personal book and B0 to B2, so the replacing
    // profile keeps that position.
    EXPECT_EQ(ab().addressBookNames().indexOf("B3"), 4);

    // A reply without "total" ends the fetch after one page.
    fake.clearReceived();
    // Without a total, the fetch stops after one page, and the book list shrinks to the personal
    // book alone.
    fake.script(fake_api::scripted("POST", "/api/ab/shared/profiles", 200, R"({"data":[{"guid":"z","name":"Z"}]})"));
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    EXPECT_EQ(fake.received("POST", "/api/ab/shared/profiles").size(), 1u);
    EXPECT_EQ(ab().addressBookNames(), QStringList{kPersonalAbName}) << "books not listed are removed";
}

TEST_F(AbModelTest, ListFailuresSetTheErrorAndAPersonalFailureChangesNoBook)
{
    pulled();
    const QStringList before = ab().addressBookNames();
    struct Case {
        const char* name;
        fake_api::Scripted reply;
        QString error;
        QStringList books;
    };
    // Each error reads as the translated failure tip, then ": ", then the decoded reason.
    const QString tip = translate(w->ctx(), "pull_ab_failed_tip") + ": ";
    // A refused or HTML reply for the personal book leaves the earlier list as it was. A failing
    // profiles request leaves only the personal book, and its text is just "HTTP 500" without the
    // body.
    const Case cases[] = {
        {"personal refused: nothing changes",
         fake_api::scripted("POST", "/api/ab/personal", 200, R"({"error":"nope"})"), tip + "nope", before},
        {"personal HTML", fake_api::scripted("POST", "/api/ab/personal", 502, "<html>bad</html>", "text/html"),
         tip + "HTTP 502, <html>bad</html>", before},
        {"profiles failing keeps the personal book",
         fake_api::scripted("POST", "/api/ab/shared/profiles", 500, R"({"x":1})"), tip + "HTTP 500",
         QStringList{kPersonalAbName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script(c.reply);
        waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
        EXPECT_EQ(ab().listPullError.value(), c.error);
        EXPECT_EQ(ab().abPullError(), c.error);
        EXPECT_EQ(ab().addressBookNames(), c.books);
        // Clearing the script and pulling again restores the full list before the next case.
        fake.clearScripts();
        waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    }
    ab().clearPullErrors();
    EXPECT_TRUE(ab().abPullError().isEmpty());
}

TEST_F(AbModelTest, A401ToTheProfilesLogsOutAndEmptiesTheBooks)
{
    pulled();
    // A 401 on the profiles request logs the user out: the name and access token are cleared, the
    // books emptied, and the current book falls back to the placeholder.
    fake.script(fake_api::scripted("POST", "/api/ab/shared/profiles", 401, R"({"error":"Invalid token"})"));
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_TRUE(spinUntil([&] { return users().userName.value().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return ab().addressBookNames().isEmpty(); }));
    EXPECT_TRUE(option("access_token").isEmpty());
    EXPECT_EQ(ab().current().name(), "dummpy");
}

TEST_F(AbModelTest, APullThatOutlivesItsLoginChangesNothing)
{
    logIn();
    // The personal request is held back while the login is reset and renewed; releasing it
    // afterwards delivers the answer to a pull that belongs to the old login.
    fake.script(fake_api::stalled("POST", "/api/ab/personal", R"({"guid":"p1"})"));
    auto pull = ab().pullAb(ForcePullAb::listAndCurrent);
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1u; }));
    waitForTask(users().reset(true));
    logIn();
    fake.releaseStalled();
    waitForTask(std::move(pull));
    EXPECT_TRUE(ab().addressBookNames().isEmpty()) << "the old login's answer is dropped";
    EXPECT_FALSE(users().userName.value().isEmpty());
}

TEST_F(AbModelTest, SwitchingBooksAndTheirQueries)
{
    pulled();
    // Suporte was not loaded by the first pull, so making it current pulls its peers and its
    // default shared password.
    waitForTask(ab().setCurrentName("Suporte"));
    EXPECT_EQ(ab().currentName.value(), "Suporte");
    EXPECT_TRUE(ab().current().initialized) << "an unloaded book is pulled when it becomes current";
    EXPECT_EQ(ids(ab().currentAbPeers()), QStringList{"333"});
    EXPECT_EQ(ab().getdefaultSharedPassword(), std::optional<QString>("padrao"));
    // idExistIn lists every book holding the id; 111 is only in the personal book, so the current
    // Suporte does not contain it.
    EXPECT_EQ(ab().idExistIn("111"), QStringList{kPersonalAbName});
    EXPECT_FALSE(ab().idContainByCurrent("111"));
    EXPECT_EQ(ab().translatedName(kPersonalAbName), translate(w->ctx(), kPersonalAbName));
    EXPECT_EQ(ab().translatedName("Suporte"), "Suporte");

    // An unknown name falls back to the personal book, which has no default shared password.
    waitForTask(ab().setCurrentName("Nenhum"));
    EXPECT_EQ(ab().currentName.value(), kPersonalAbName) << "an unknown name falls back to the personal book";
    EXPECT_EQ(ab().getdefaultSharedPassword(), std::nullopt);

    // The page's stored choice is taken at the first list pull.
    waitForTask(engine().setLocalUiOption("current-ab-name", "Financeiro"));
    // After a reset, the next list pull reads the stored page choice and makes Financeiro current.
    waitForTask(ab().reset());
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    EXPECT_EQ(ab().currentName.value(), "Financeiro");
}

TEST_F(AbModelTest, TheIdCompletionOffersTheBooksPeersAfterTheFirstLogin)
{
    AllPeersLoader loader(w->ctx());
    // The callback runs each change at once, so the loader's peer list updates synchronously as
    // the book changes.
    loader.init([](const std::function<void()>& change) {
        if (change) {
            change();
        }
    });
    // The first login's pull, and no other refresh after it.
    pulled();
    EXPECT_TRUE(spinUntil([&] {
        const QStringList candidates = ids(loader.peers);
        return candidates.contains("111") && candidates.contains("222");
    })) << ids(loader.peers).join(",").toStdString();
}

TEST_F(AbModelTest, ModelLevelRulesOfChanges)
{
    pulled();
    // ["Untagged"] reaches the book as an empty list: no request.
    fake.clearReceived();
    // A list holding only the untagged pseudo-tag reaches the book as an empty list: the call
    // reports success and sends no request.
    QStringList untagged{kUntagged};
    EXPECT_TRUE(waitForTask(ab().addTags(untagged)));
    EXPECT_TRUE(fake.received("POST", "/api/ab/tag/add/p1").empty());

    // An unknown book makes the password change return false and the add return a "no such
    // addressbook" text. An id already in the current book is refused with its own text. None of
    // these send a request.
    EXPECT_FALSE(waitForTask(ab().changeSharedPassword("Nenhum", "111", "x")));
    EXPECT_EQ(waitForTask(ab().addPeersTo({QJsonObject{{"id", "9"}}}, "Nenhum")),
              std::optional<QString>("no such addressbook: Nenhum"));
    EXPECT_EQ(waitForTask(ab().addIdToCurrent("111", "", "", {}, "")),
              std::optional<QString>("111 already exists in address book My address book"));
    EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/s1").empty());
    EXPECT_TRUE(fake.received("POST", "/api/ab/peer/add/p1").empty());

    // The limit: 0 never full; 2 with two peers full, with a red toast.
    EXPECT_FALSE(ab().isCurrentAbFull());
    // A limit of 0 means no limit. With two peers in the current book, a limit of 2 is full and
    // shows the exceed toast, while 3 still has room.
    ab().maxPeerOneAb = 2;
    EXPECT_TRUE(ab().isCurrentAbFull());
    EXPECT_TRUE(toasts().contains(translate(w->ctx(), "exceed_max_devices")));
    ab().maxPeerOneAb = 3;
    EXPECT_FALSE(ab().isCurrentAbFull());

    // Renaming a selected tag renames the selection.
    ab().setSelectedTags({"loja", "casa"});
    // Renaming a selected tag renames it in the selection too, and the tags are pulled again
    // afterwards.
    EXPECT_TRUE(waitForTask(ab().renameTag("loja", "balcao")));
    EXPECT_EQ(ab().selectedTags(), (QStringList{"balcao", "casa"}));
    EXPECT_EQ(ab().currentAbTags(), (QStringList{"balcao", "casa"})) << "re-pulled";
    ab().unsetSelectedTags();
    EXPECT_TRUE(ab().selectedTags().isEmpty());
}

TEST_F(AbModelTest, AddingAnIdSendsTheNewEntryToTheCurrentBookAndRePulls)
{
    pulled();
    waitForTask(ab().setCurrentName("Financeiro"));
    fake.clearReceived();
    // Of the tags given, only "x" is kept, presumably because Financeiro lacks "nao-existe", as in
    // the pruning test above.
    const auto result = waitForTask(ab().addIdToCurrent("555", "Balcao", "senha", {"x", "nao-existe"}, "nota"));
    EXPECT_EQ(result, std::nullopt);
    const auto sent = fake.received("POST", "/api/ab/peer/add/s2");
    ASSERT_EQ(sent.size(), 1u);
    // The body fields are id, alias, the pruned tags, password and note, all sent to the current
    // book's guid s2.
    EXPECT_EQ(parsed(sent[0].body).toObject(),
              (QJsonObject{{"id", "555"}, {"alias", "Balcao"}, {"tags", QJsonArray{"x"}}, {"password", "senha"},
                           {"note", "nota"}}));
    // After the add the current book is pulled again, so the new id is found in it and
    // syncAllFromRecent is set.
    EXPECT_TRUE(ab().idContainByCurrent("555")) << "re-pulled after the change";
    EXPECT_TRUE(ab().syncAllFromRecent);
}
