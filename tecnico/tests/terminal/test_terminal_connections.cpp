// The window's shared terminal connections on the stand-in: counting holders, closing with the
// last one, and bundles that replace a closed one.
#include "terminal_model_fixture.h"

using terminaltest::TerminalWindowTest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Watches the engine's session_add_sync and session_close calls, so each test can count how many
// connections were opened and closed.
class TerminalConnections : public TerminalWindowTest {
protected:
    void SetUp() override
    {
        TerminalWindowTest::SetUpWindow([](testsupport::EngineOverrides& o) {
            o.watch("session_add_sync");
            o.watch("session_close");
        });
    }

    // Looks up the FFI registered for a peer under "terminal_" plus its id; a connection whose
    // last holder left must no longer be found there.
    FFI* registered(const QString& peer) { return ctx().registry().find<FFI>("terminal_" + peer); }
    // Counts of the watched calls recorded so far.
    size_t added() const { return overrides.calls("session_add_sync").size(); }
    size_t closed() const { return overrides.calls("session_close").size(); }
};

} // namespace

TEST_F(TerminalConnections, PagesOfOnePeerShareOneConnectionClosedByTheLastRelease)
{
    TerminalConnectionManager& m = connections();
    // Three requests for one peer with differing options yield one FFI and one session_add_sync;
    // argument 9 of that call carries the first request's password.
    FFI* first = m.getConnection("111", {.password = QString("one")});
    FFI* second = m.getConnection("111", {.password = QString("other")});
    FFI* third = m.getConnection("111");
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
    EXPECT_EQ(added(), 1u);
    // The first page's settings started it; the others were ignored.
    EXPECT_EQ(overrides.calls("session_add_sync")[0].at(9), "one");
    EXPECT_EQ(m.getTerminalCount("111"), 3);
    EXPECT_EQ(registered("111"), first);
    EXPECT_EQ(first->connType, ConnType::terminal);

    // Each release lowers the holder count by one; the connection stays while any holder is left.
    m.releaseConnection("111", first);
    EXPECT_EQ(m.getTerminalCount("111"), 2);
    m.releaseConnection("111", first);
    EXPECT_EQ(m.getTerminalCount("111"), 1);
    EXPECT_TRUE(m.hasConnection("111"));
    // A QPointer turns null when the FFI is deleted, so the spin below shows the last release both
    // ran session_close once and deleted the object.
    QPointer<FFI> watched(first);
    m.releaseConnection("111", first);
    EXPECT_FALSE(m.hasConnection("111"));
    EXPECT_EQ(m.getExistingConnection("111"), nullptr);
    EXPECT_EQ(m.getTerminalCount("111"), 0);
    EXPECT_EQ(registered("111"), nullptr);
    EXPECT_TRUE(spinUntil([&] { return closed() == 1 && !watched; }));

    // Nothing is held any more: a further release changes nothing.
    m.releaseConnection("111", first);
    // A release for a peer with no connection, with a null pointer, closes nothing either.
    m.releaseConnection("222", nullptr);
    EXPECT_EQ(closed(), 1u);
}

TEST_F(TerminalConnections, PeersHaveTheirOwnConnections)
{
    TerminalConnectionManager& m = connections();
    FFI* a = m.getConnection("111");
    FFI* b = m.getConnection("222");
    EXPECT_NE(a, b);
    EXPECT_EQ(registered("111"), a);
    EXPECT_EQ(registered("222"), b);
    EXPECT_EQ(a->id, "111");
    EXPECT_EQ(b->id, "222");
    m.releaseConnection("111", a);
    EXPECT_EQ(registered("222"), b);
    EXPECT_TRUE(m.hasConnection("222"));
}

TEST_F(TerminalConnections, AClosedConnectionIsReplacedAndItsOldPagesCannotCloseTheNewOne)
{
    TerminalConnectionManager& m = connections();
    FFI* old = m.getConnection("111");
    m.getConnection("111");
    // Ended from elsewhere while two pages hold it.
    waitForTask(old->close());
    EXPECT_FALSE(m.hasConnection("111"));
    EXPECT_EQ(m.getExistingConnection("111"), old);
    EXPECT_EQ(m.getTerminalCount("111"), 2);

    // A new request replaces the closed connection: a new FFI with its own count of 1, registered
    // in place of the old one, and a second session_add_sync.
    FFI* fresh = m.getConnection("111");
    EXPECT_NE(fresh, old);
    EXPECT_EQ(m.getTerminalCount("111"), 1);
    EXPECT_EQ(registered("111"), fresh);
    EXPECT_EQ(added(), 2u);

    const size_t closedBefore = closed();
    QPointer<FFI> oldWatched(old);
    // Releases that pass the old pointer count only against the old connection: the new one stays
    // open with its count of 1, no session_close runs, and the old object is deleted once its last
    // holder leaves.
    m.releaseConnection("111", old);
    m.releaseConnection("111", old);
    EXPECT_TRUE(m.hasConnection("111"));
    EXPECT_EQ(m.getTerminalCount("111"), 1);
    EXPECT_FALSE(fresh->closed);
    EXPECT_TRUE(spinUntil([&] { return !oldWatched; }));
    EXPECT_EQ(closed(), closedBefore);

    m.releaseConnection("111", fresh);
    EXPECT_FALSE(m.hasConnection("111"));
}

TEST(TerminalConnectionsPerWindow, EachWindowHasItsOwnManager)
{
    WindowContext one(1, "terminal");
    WindowContext two(2, "terminal");
    // of gives each window context its own manager and the same one on every call for that
    // context.
    EXPECT_NE(&TerminalConnectionManager::of(one), &TerminalConnectionManager::of(two));
    EXPECT_EQ(&TerminalConnectionManager::of(one), &TerminalConnectionManager::of(one));
}
