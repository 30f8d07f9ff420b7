// The address-book model: the book list pull, the current book, and every change forwarded to
// its book and followed by a quiet re-pull.
#include "models/ab_model.h"

#include <QLoggingCategory>

#include <algorithm>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/ordered_json.h"
#include "common/platform_model.h"
#include "common/str_color.h"
#include "common/translate.h"
#include "common/widgets/toast.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

// Debug lines of the list pull, the current-book pull and the reset go to this category.
Q_LOGGING_CATEGORY(lcAbModel, "ondaro.account.abmodel")

namespace {

// {"id", "alias", "tags"}, and "password" and "note" when given.
QJsonObject newBookEntry(const QString& id, const QString& alias, const QString& password, const QStringList& tags,
                         const QString& note)
{
    QJsonObject peer{{QStringLiteral("id"), id},
                     {QStringLiteral("alias"), alias},
                     {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    // An empty password or note leaves its member out altogether, so the book receives no
    // "password" or "note" key rather than an empty string.
    if (!password.isEmpty()) {
        peer.insert(QStringLiteral("password"), password);
    }
    if (!note.isEmpty()) {
        peer.insert(QStringLiteral("note"), note);
    }
    return peer;
}

// Reads one local option through `read`; the constructor uses it for the sortTags and
// filterByIntersection flags, each read once when the model is made.
bool readFlag(WindowContext& ctx, bool (*read)(WindowContext&))
{
    // A window whose engine cannot answer yet starts with the option off.
    try {
        return read(ctx);
    } catch (const std::exception&) {
        return false;
    }
}

// Hands the event to its handlers without the caller waiting.
QCoro::Task<void> dispatch(QPointer<WindowContext> ctx, QJsonObject event)
{
    // A context that is gone by the time the task runs drops the event silently.
    if (ctx) {
        co_await ctx->platformFFI().tryHandle(std::move(event));
    }
}

} // namespace

// Members are built in declaration order, so m_books and m_dummyAb exist before peersModel, whose
// peer source calls current(); with no book yet, current() is the dummy book and the tab's list
// starts empty.
AbModel::AbModel(WindowContext& ctx, FFI* bundle)
    : m_ctx(ctx)
    , m_bundle(bundle)
    , m_dummyAb(std::make_unique<DummyAb>(*this))
    , sortTags(readFlag(ctx, &ab::shouldSortTags))
    , filterByIntersection(readFlag(ctx, &ab::filterAbTagByIntersection))
    , peersModel(ctx, QStringLiteral("address book peer"), QStringLiteral("load_address_book_peers"),
                 [this] { return current().peers; })
{
    // Hooks the signals of the book current now (the dummy at this point) and emits
    // currentBookChanged and tagFilterChanged once.
    followCurrent();
    // A switch made by a caller that set the name itself still shows the new book.
    connect(&currentName, &ObservableText::valueChanged, this, [this] {
        // followCurrent returns at once when the book is already followed, so setCurrentName's own
        // call after setting the name does not connect twice.
        followCurrent();
        refreshTab();
    });
}

AbModel::~AbModel()
{
    // Cuts the links to the followed book before the members they call into (peersModel,
    // abLoading) are destroyed.
    for (const QMetaObject::Connection& c : std::as_const(m_followConnections)) {
        disconnect(c);
    }
}

QString AbModel::accessToken() const
{
    try {
        // An engine that throws gives an empty token, and sameLogin then compares that empty text
        // like any other token.
        return m_ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("access_token"));
    } catch (const std::exception&) {
        return {};
    }
}

bool AbModel::sameLogin(const QString& token) const
{
    return accessToken() == token;
}

// --- the books ---------------------------------------------------------------------------------

BaseAb* AbModel::book(const QString& name) const
{
    // Linear search in insertion order; insertBook does not reject a duplicate name, so only the
    // first book of a name is ever found.
    for (const auto& [n, b] : m_books) {
        if (n == name) {
            return b.get();
        }
    }
    return nullptr;
}

BaseAb& AbModel::current() const
{
    BaseAb* b = book(currentName.value());
    // current() never yields null: an empty or unknown name falls back to the dummy book, which is
    // empty and refuses every change.
    return b ? *b : *m_dummyAb;
}

QStringList AbModel::addressBookNames() const
{
    QStringList out;
    for (const auto& [n, b] : m_books) {
        // Names come out in insertion order, which is the order listPull or setBooks inserted
        // them.
        out << n;
    }
    return out;
}

QString AbModel::abPullError() const
{
    // A failure of the list pull wins over the current book's own pull error; only with no list
    // error does the book's error show.
    return !listPullError.value().isEmpty() ? listPullError.value() : current().pullError.value();
}

QString AbModel::translatedName(const QString& name) const
{
    // Only the two fixed names go through translation; a shared book keeps the name the server
    // gave it.
    if (name == kPersonalAbName || name == kLegacyAbName) {
        return translate(m_ctx, name);
    }
    return name;
}

QStringList AbModel::addressBooksCanWrite() const
{
    QStringList out;
    for (const auto& [n, b] : m_books) {
        // The dummy book is never in m_books, so it never appears here even though it refuses
        // writes.
        if (b->canWrite()) {
            out << n;
        }
    }
    return out;
}

QStringList AbModel::idExistIn(const QString& id) const
{
    QStringList out;
    for (const auto& [n, b] : m_books) {
        // Unlike idContainByCurrent, this looks through every book, yielding each book name that
        // holds the id once.
        if (std::any_of(b->peers.begin(), b->peers.end(), [&id](const Peer& p) { return p.id == id; })) {
            out << n;
        }
    }
    return out;
}

bool AbModel::idContainByCurrent(const QString& id) const
{
    // Checks the current book only, through find.
    return find(id).has_value();
}

std::optional<Peer> AbModel::find(const QString& id) const
{
    for (const Peer& p : current().peers) {
        if (p.id == id) {
            // Returns a copy of the first peer with the id; later duplicates are not seen.
            return p;
        }
    }
    return std::nullopt;
}

QString AbModel::getPeerNote(const QString& id) const
{
    const auto p = find(id);
    return p ? p->note : QString();
}

QStringList AbModel::getPeerTags(const QString& id) const
{
    QStringList out;
    if (const auto p = find(id)) {
        for (const QJsonValue& t : p->tags) {
            // Tags are held as JSON values; one that is not a string comes out as an empty string.
            out << t.toString();
        }
    }
    return out;
}

QList<Peer> AbModel::allPeers() const
{
    QList<Peer> out;
    for (const auto& [n, b] : m_books) {
        out << b->peers;
    }
    return out;
}

QColor AbModel::getCurrentAbTagColor(const QString& tag) const
{
    // "Untagged" always gets the fixed colour, before any lookup in the book's map.
    if (tag == kUntagged) {
        return QColor::fromRgba(kUntaggedColor);
    }
    const BaseAb& cur = current();
    const auto it = cur.tagColors.constFind(tag);
    if (it != cur.tagColors.constEnd()) {
        return QColor::fromRgba(it.value());
    }
    // A tag with no stored colour gets one from str2color2, given the tag name and every colour
    // this book already uses.
    return QColor::fromRgba(str2color2(tag, cur.tagColors.values()));
}

std::optional<QString> AbModel::getdefaultSharedPassword() const
{
    const auto* shared = qobject_cast<const Ab*>(&current());
    // Only a shared Ab book can have a default password: the legacy and dummy books fail the cast,
    // the personal book is excluded, and a profile whose info is not an object has none.
    if (!shared || shared->personal() || !shared->profile().info.isObject()) {
        return std::nullopt;
    }
    const QJsonValue password = shared->profile().info.toObject().value(QStringLiteral("password"));
    // An empty or non-text "password" counts as none.
    if (password.isString() && !password.toString().isEmpty()) {
        return password.toString();
    }
    return std::nullopt;
}

bool AbModel::isCurrentAbFull()
{
    const BaseAb& cur = current();
    // Full only for an Ab book with a limit of at least 1: with maxPeerOneAb 10, 10 peers toast
    // and yield true, 9 peers yield false; a limit of 0 (never read from the server) never counts
    // as full.
    if (!qobject_cast<const Ab*>(&cur) || maxPeerOneAb < 1 || cur.peers.size() < maxPeerOneAb) {
        return false;
    }
    ab::showErrorToast(m_ctx, translate(m_ctx, QStringLiteral("exceed_max_devices")));
    return true;
}

BaseAb* AbModel::insertBook(const QString& name, std::unique_ptr<BaseAb> book)
{
    // The raw pointer is taken before the ownership moves into the list.
    BaseAb* raw = book.get();
    m_books.emplace_back(name, std::move(book));
    return raw;
}

void AbModel::removeBook(const QString& name)
{
    for (auto it = m_books.begin(); it != m_books.end(); ++it) {
        if (it->first == name) {
            // Later: a coroutine of the book may still be on the stack.
            it->second.release()->deleteLater();
            // The pointer was released just above, so erasing destroys nothing; the book goes
            // later through deleteLater.
            m_books.erase(it);
            return;
        }
    }
}

void AbModel::followCurrent()
{
    // m_followed is a QPointer, so a book already deleted reads as null and never matches the book
    // current now.
    BaseAb* cur = &current();
    if (m_followed == cur) {
        return;
    }
    // A book that is no longer current must not drive the tab or the loading flag, so every old
    // link goes before new ones are made.
    for (const QMetaObject::Connection& c : std::as_const(m_followConnections)) {
        disconnect(c);
    }
    m_followConnections.clear();
    m_followed = cur;
    // The tab's list follows the book's peers, as it does the load event: a change of a peer's
    // tags or alias shows without a reload of the tab.
    m_followConnections << connect(cur, &BaseAb::peersChanged, this, [this] { peersModel.onLoad({}); })
                        << connect(cur, &BaseAb::peersChanged, this, &AbModel::currentBookChanged)
                        << connect(cur, &BaseAb::tagsChanged, this, &AbModel::currentBookChanged)
                        << connect(cur, &BaseAb::selectedTagsChanged, this, &AbModel::tagFilterChanged)
                        << connect(&cur->abLoading, &ObservableBool::valueChanged, &abLoading, &ObservableBool::setValue);
    // The link only forwards later changes, so the book's present loading state is copied once
    // here.
    abLoading.setValue(cur->abLoading.value());
    // Both signals fire on every switch of followed book, including to or from the dummy.
    Q_EMIT currentBookChanged();
    Q_EMIT tagFilterChanged();
}

// --- listeners and refresh ---------------------------------------------------------------------

void AbModel::addPeerUpdateListener(std::function<void()> callback)
{
    // The keyless form uses the fixed key "AllPeersLoader"; a second add under the same key
    // replaces the first callback.
    addPeerUpdateListener(QStringLiteral("AllPeersLoader"), std::move(callback));
}

void AbModel::removePeerUpdateListener()
{
    removePeerUpdateListener(QStringLiteral("AllPeersLoader"));
}

void AbModel::addPeerUpdateListener(const QString& key, std::function<void()> callback)
{
    m_peerUpdateListeners.insert(key, std::move(callback));
}

void AbModel::removePeerUpdateListener(const QString& key)
{
    m_peerUpdateListeners.remove(key);
}

void AbModel::runPeerUpdateListeners()
{
    // Iterates a copy, so a callback that adds or removes a listener does not disturb the loop.
    const auto listeners = m_peerUpdateListeners;
    for (const auto& callback : listeners) {
        // An empty std::function is skipped rather than called.
        if (callback) {
            callback();
        }
    }
}

void AbModel::refreshTab()
{
    // The event is sent detached; a failure is logged with this prefix and the caller never waits
    // for it.
    runDetached(dispatch(QPointer<WindowContext>(&m_ctx),
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("load_address_book_peers")}}),
                QStringLiteral("Failed to load address book peers: "));
}

// --- the list pull -----------------------------------------------------------------------------

QCoro::Task<void> AbModel::pullAb(std::optional<ForcePullAb> force)
{
    // The model may be destroyed while the list pull waits, so `self` is checked after the await.
    QPointer<AbModel> self(this);
    // m_bundle is a QPointer; a bundle already gone ends the pull before anything is cleared.
    FFI* bundle = m_bundle;
    if (!bundle) {
        co_return;
    }
    bool disabled = false;
    // An engine that throws here is treated as address books enabled.
    try {
        disabled = m_ctx.platformFFI().ffiBind().isDisableAb();
    } catch (const std::exception&) {
    }
    // No pull when books are disabled, the user is logged out, the network reports an error, a
    // pull already runs, or one finished before and no force is given: a second unforced pullAb
    // returns at once, while ForcePullAb::current still goes through.
    if (disabled || !bundle->userModel.isLogin() || !bundle->userModel.networkError.value().isEmpty() || pulling ||
        (!force && pulledOnce)) {
        co_return;
    }
    qCDebug(lcAbModel).noquote() << QStringLiteral("pullAb, force: ") +
                                        (force ? forcePullAbText(*force) : QStringLiteral("null"));
    // What the pull gets belongs to the login it started under.
    const QString token = accessToken();
    // Set before the first wait, so a concurrent call stops at the check above.
    pulling = true;
    // Old errors are cleared before the new pull, so only its failures remain shown.
    listPullError.setValue({});
    current().pullError.setValue({});
    co_await listPull(force, token);
    if (!self) {
        co_return;
    }
    // pulledOnce is set whether or not listPull met an error, so after a failed pull only a forced
    // pull runs again.
    refreshTab();
    pulling = false;
    pulledOnce = true;
}

QCoro::Task<QJsonObject> AbModel::listRequest(QString path, bool* notFound, int* status, api::Query query)
{
    *notFound = false;
    *status = 0;
    // The status is written before the 404 test and before checkedObject can throw, so a caller's
    // catch sees the status of the failing reply.
    const http::Response response = co_await api::request(m_ctx, http::HttpMethod::post, std::move(path),
                                                          api::HeaderSet::bearerJsonEmptyBody, std::nullopt,
                                                          std::move(query));
    *status = response.statusCode;
    // A 404 is no error: it yields an empty object with notFound set, telling the caller the
    // server lacks this endpoint.
    if (response.statusCode == 404) {
        *notFound = true;
        co_return QJsonObject();
    }
    // checkedObject throws on an "error" member or a status other than 200.
    co_return ab::checkedObject(response);
}

void AbModel::setListError(const QString& error, int status)
{
    // The shown text is the translated failure tip, ": ", then the error text passed through
    // translation as a key.
    listPullError.setValue(translate(m_ctx, QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") +
                           translate(m_ctx, error));
    // A 401 logs the user out, detached; status 0 from the outer catch never does.
    if (status == 401 && m_bundle) {
        runDetached(m_bundle->userModel.reset(true), QStringLiteral("Failed to log out: "));
    }
}

QCoro::Task<void> AbModel::fetchSharedProfiles(QList<AbProfile>* profiles, QString token)
{
    // The reader writes `status` on each page, so the catch sees the status of the last reply
    // read.
    int status = 0;
    try {
        api::PageReader reader = [profiles, &status](const http::Response& response) -> std::optional<qint64> {
            status = response.statusCode;
            // A 404 ends the paging without an error, leaving only the personal entry listPull
            // seeded.
            if (response.statusCode == 404) {
                qCDebug(lcAbModel) << "HTTP 404, api server doesn't support shared address book";
                return std::nullopt;
            }
            return ab::readPage(response, "profile", [profiles](const QJsonObject& item) {
                AbProfile p = AbProfile::fromJson(item);
                // A profile whose name is already listed replaces that entry instead of adding a
                // second, so names stay unique; this holds for the seeded personal entry too.
                const auto same = std::find_if(profiles->begin(), profiles->end(),
                                               [&p](const AbProfile& q) { return q.name == p.name; });
                if (same != profiles->end()) {
                    *same = std::move(p);
                } else {
                    profiles->append(std::move(p));
                }
            });
        };
        co_await api::fetchPages(m_ctx, http::HttpMethod::post, QStringLiteral("/api/ab/shared/profiles"),
                                 api::HeaderSet::bearerJsonEmptyBody, {}, reader);
    } catch (const std::exception& e) {
        // An error that arrives after the login changed belongs to the old login and is not shown.
        if (sameLogin(token)) {
            setListError(whatText(e), status);
        }
    }
}

QCoro::Task<void> AbModel::listPull(std::optional<ForcePullAb> force, QString token)
{
    QPointer<AbModel> self(this);
    // Unforced, there is nothing to do once the list and the current book are both loaded.
    if (!force && listInitialized && current().initialized) {
        co_return;
    }
    // The list is fetched on its first pull and on ForcePullAb::listAndCurrent; otherwise only the
    // current book is considered.
    if (!listInitialized || force == ForcePullAb::listAndCurrent) {
        try {
            // Cleared first, so a personal request that fails leaves no guid of an earlier login.
            personalAbGuid.reset();
            bool notFound = false;
            int status = 0;
            QJsonObject personal;
            try {
                personal = co_await listRequest(QStringLiteral("/api/ab/personal"), &notFound, &status);
            } catch (const std::exception& e) {
                if (self && sameLogin(token)) {
                    setListError(whatText(e), status);
                }
                // A failed personal request ends the pull here, before the book list changes, the
                // listeners run or the cache is saved.
                co_return;
            }
            if (!self || !sameLogin(token)) {
                co_return;
            }
            if (notFound) {
                qCDebug(lcAbModel) << "HTTP 404, current api server is legacy mode";
            } else if (personal.value(QStringLiteral("guid")).isString()) {
                personalAbGuid = personal.value(QStringLiteral("guid")).toString();
            }
            // Legacy when the guid is missing or empty: {"guid":"abc"} gives books per profile,
            // while {} or a 404 gives the single legacy book.
            const bool legacy = !personalAbGuid || personalAbGuid->isEmpty();
            legacyMode.setValue(legacy);
            // The settings are asked only while maxPeerOneAb is 0, so a server that gives 0 or no
            // value is asked again on every list pull.
            if (!legacy && maxPeerOneAb == 0) {
                try {
                    const QJsonObject settings =
                        co_await listRequest(QStringLiteral("/api/ab/settings"), &notFound, &status);
                    if (!self || !sameLogin(token)) {
                        co_return;
                    }
                    if (notFound) {
                        qCDebug(lcAbModel) << "HTTP 404, api server doesn't support shared address book";
                    } else {
                        // A missing or non-integer "max_peer_one_ab" reads as 0, meaning no limit.
                        maxPeerOneAb = settings.value(QStringLiteral("max_peer_one_ab")).toInt(0);
                    }
                } catch (const std::exception& e) {
                    if (!self || !sameLogin(token)) {
                        co_return;
                    }
                    // A settings failure sets the list error but the pull goes on to build the
                    // books.
                    setListError(whatText(e), status);
                }
            }
            if (legacy) {
                // In legacy mode every other book goes; an existing legacy book is kept with what
                // it already loaded.
                for (const QString& name : addressBookNames()) {
                    if (name != kLegacyAbName) {
                        removeBook(name);
                    }
                }
                if (!book(kLegacyAbName)) {
                    insertBook(kLegacyAbName, std::make_unique<LegacyAb>(*this));
                }
            } else {
                // The personal book is seeded first with the read rule and the logged-in user as
                // owner, before the shared profiles are added.
                AbProfile mine;
                mine.guid = *personalAbGuid;
                mine.name = kPersonalAbName;
                mine.owner = m_bundle ? m_bundle->userModel.userName.value() : QString();
                mine.rule = ShareRule::read;
                QList<AbProfile> profiles;
                profiles << mine;
                // fetchSharedProfiles catches its own errors, so on failure the list holds just
                // the personal entry.
                co_await fetchSharedProfiles(&profiles, token);
                if (!self || !sameLogin(token)) {
                    co_return;
                }
                QStringList names;
                for (const AbProfile& p : profiles) {
                    names << p.name;
                }
                // Books whose names the server no longer lists are removed.
                for (const QString& name : addressBookNames()) {
                    if (!names.contains(name)) {
                        removeBook(name);
                    }
                }
                for (const AbProfile& p : profiles) {
                    // An existing Ab keeps its peers and only takes the new profile; a same-named
                    // book of another kind stays as it is.
                    if (auto* existing = qobject_cast<Ab*>(book(p.name))) {
                        existing->setSharedProfile(p);
                    } else if (!book(p.name)) {
                        // The new book is personal only when its guid equals the personal guid.
                        insertBook(p.name, std::make_unique<Ab>(*this, p, p.guid == *personalAbGuid));
                    }
                }
            }
            // The current book may have just been removed, so the follow links are rebuilt before
            // anything is announced.
            followCurrent();
            Q_EMIT booksChanged();
            // The last-used book name is restored only on the model's first list pull.
            if (!listInitialized) {
                listInitialized = true;
                trySetCurrentToLast();
            }
            if (!book(currentName.value())) {
                // With the current name still unknown, the switch to the personal or legacy book
                // runs detached; BaseAb::pullAb is single flight, so its pull and the one below do
                // not run twice at once.
                runDetached(setCurrentName(legacy ? kLegacyAbName : kPersonalAbName),
                            QStringLiteral("Failed to switch the address book: "));
            }
            if (!self) {
                co_return;
            }
            QPointer<BaseAb> cur(&current());
            co_await cur->pullAb(false);
            if (!self || !sameLogin(token)) {
                co_return;
            }
            // When a shared book is current, the personal book is also loaded once if it never
            // was.
            if (!current().isPersonal()) {
                QPointer<BaseAb> personalBook(book(kPersonalAbName));
                if (personalBook && !personalBook->initialized) {
                    co_await personalBook->pullAb(false);
                }
            }
        } catch (const std::exception& e) {
            qCDebug(lcAbModel).noquote() << QStringLiteral("pull ab list error: ") + whatText(e);
            if (!self) {
                co_return;
            }
            // Status 0 here, so an unexpected error never logs the user out.
            setListError(whatText(e), 0);
        }
    } else if (!current().initialized || force == ForcePullAb::current) {
        try {
            QPointer<BaseAb> cur(&current());
            // A failure of the current book's pull is only logged; the book's own pullError shows
            // it.
            co_await cur->pullAb(false);
        } catch (const std::exception& e) {
            qCDebug(lcAbModel).noquote() << QStringLiteral("pull current Ab error: ") + whatText(e);
        }
    }
    if (!self || !sameLogin(token)) {
        co_return;
    }
    // Listeners run after every list pull that gets this far, including one where the settings
    // request failed.
    runPeerUpdateListeners();
    // The cache is saved only once the list and the current book are both loaded.
    if (listInitialized && current().initialized) {
        _saveCache();
    }
}

QCoro::Task<void> AbModel::setCurrentName(QString name)
{
    QPointer<AbModel> self(this);
    const QString old = currentName.value();
    // Falls back from an unknown name to the personal book, then the legacy book, then none:
    // "Team" unknown with a personal book present makes the personal book current, and with no
    // books the dummy becomes current.
    if (book(name)) {
        currentName.setValue(name);
    } else if (book(kPersonalAbName)) {
        currentName.setValue(kPersonalAbName);
    } else if (book(kLegacyAbName)) {
        currentName.setValue(kLegacyAbName);
    } else {
        currentName.setValue({});
    }
    followCurrent();
    QPointer<BaseAb> cur(&current());
    // Only a book never loaded is pulled on a switch.
    if (!cur->initialized) {
        co_await cur->pullAb(false);
        if (!self) {
            co_return;
        }
    }
    refreshTab();
    // The list pull's own listener call may have run before this book's peers arrived.
    runPeerUpdateListeners();
    // The sync flag and the cache save follow only a real change of name.
    if (currentName.value() != old) {
        syncAllFromRecent = true;
        _saveCache();
    }
}

void AbModel::trySetCurrentToLast()
{
    QString last;
    try {
        last = m_ctx.platformFFI().ffiBind().getLocalUiOption(QStringLiteral("current-ab-name"));
    } catch (const std::exception& e) {
        qCDebug(lcAbModel).noquote() << QStringLiteral("current-ab-name: ") + whatText(e);
    }
    // The saved name is used only when a book of that name exists; setting it fires the name's
    // change handler, which follows the book and reloads the tab.
    if (!last.isEmpty() && book(last)) {
        currentName.setValue(last);
    }
}

QCoro::Task<void> AbModel::pullNonLegacyAfterChange(std::optional<QString> name)
{
    const QString n = name.value_or(currentName.value());
    // The legacy book is never re-pulled after a change.
    if (n == kLegacyAbName) {
        co_return;
    }
    QPointer<BaseAb> b(book(n));
    if (b) {
        // A quiet pull: its errors do not reach pullError.
        co_await b->pullAb(true);
    }
}

QCoro::Task<void> AbModel::reset()
{
    QPointer<AbModel> self(this);
    qCDebug(lcAbModel) << "reset ab model";
    // Books go through removeBook, so each one is deleted later, after any coroutine of it has
    // left the stack.
    for (const QString& name : addressBookNames()) {
        removeBook(name);
    }
    currentName.setValue({});
    listPullError.setValue({});
    // Cleared at once, so the next unforced pullAb runs again.
    pulledOnce = false;
    followCurrent();
    Q_EMIT booksChanged();
    refreshTab();
    // listInitialized is cleared only after the engine has cleared its copy, and only if the model
    // still exists.
    co_await m_ctx.platformFFI().ffiBind().mainClearAb();
    if (self) {
        listInitialized = false;
    }
}

// --- changes -----------------------------------------------------------------------------------

QCoro::Task<bool> AbModel::afterChange(QCoro::Task<bool> change, bool refreshPeers, bool save)
{
    QPointer<AbModel> self(this);
    // The change is awaited first; the re-pull below runs whether it succeeded or not.
    const bool ok = co_await std::move(change);
    if (!self) {
        co_return ok;
    }
    // Re-pulls whichever book is current once the change returns.
    co_await pullNonLegacyAfterChange();
    if (self) {
        if (refreshPeers) {
            // notifyPeers emits peersChanged, which the follow links turn into a reload of the
            // tab's list.
            current().notifyPeers();
        }
        if (save) {
            _saveCache();
        }
    }
    co_return ok;
}

QCoro::Task<std::optional<QString>> AbModel::addIdToCurrent(QString id, QString alias, QString password,
                                                            QStringList tags, QString note)
{
    QPointer<AbModel> self(this);
    // A duplicate id in the current book is refused with a message returned, not thrown.
    if (idContainByCurrent(id)) {
        co_return std::optional<QString>(id + QStringLiteral(" already exists in address book ") + currentName.value());
    }
    QList<QJsonObject> peers;
    peers << newBookEntry(id, alias, password, tags, note);
    // With no current book the name is empty, and addPeersTo answers "no such addressbook: ".
    const std::optional<QString> result = co_await addPeersTo(peers, currentName.value());
    if (self) {
        // Set even when adding failed.
        syncAllFromRecent = true;
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> AbModel::addPeersTo(QList<QJsonObject> peers, QString name)
{
    QPointer<AbModel> self(this);
    QPointer<BaseAb> target(book(name));
    if (!target) {
        co_return std::optional<QString>(QStringLiteral("no such addressbook: ") + name);
    }
    for (QJsonObject& p : peers) {
        // Tags the target book does not know are dropped from each entry before it is sent.
        target->removeNonExistentTags(p);
    }
    std::optional<QString> result;
    try {
        result = co_await target->addPeers(peers);
    } catch (const std::exception& e) {
        // A thrown error becomes the returned error text, so the caller always gets null or a
        // message.
        result = whatText(e);
    }
    if (!self) {
        co_return result;
    }
    // Re-pulls the target book, which may not be the current one.
    co_await pullNonLegacyAfterChange(name);
    if (!self) {
        co_return result;
    }
    // The tab shows only the current book, so it reloads only when the target is current.
    if (name == currentName.value()) {
        refreshTab();
    }
    syncAllFromRecent = true;
    _saveCache();
    co_return result;
}

QCoro::Task<bool> AbModel::deletePeers(QStringList ids)
{
    QPointer<AbModel> self(this);
    // Order after a delete: change, quiet re-pull, peer notice, tab reload, cache save, the legacy
    // check, then the listeners.
    const bool ok = co_await current().deletePeers(ids);
    if (!self) {
        co_return ok;
    }
    co_await pullNonLegacyAfterChange();
    if (!self) {
        co_return ok;
    }
    current().notifyPeers();
    refreshTab();
    _saveCache();
    afterDeletion(ids);
    runPeerUpdateListeners();
    co_return ok;
}

void AbModel::afterDeletion(QStringList ids)
{
    // Only in legacy mode, where the current legacy book counts as personal.
    if (!legacyMode.value() || !current().isPersonal()) {
        return;
    }
    QPointer<AbModel> self(this);
    // Fires after 2000 ms and re-checks that the model exists and that syncing from recent
    // sessions is on at that moment.
    m_ctx.clock().singleShot(2000, [self, ids] {
        if (!self || !ab::shouldSyncAb(self->m_ctx)) {
            return;
        }
        runDetached(
            [](QPointer<AbModel> model, QStringList ids) -> QCoro::Task<void> {
                // Ids are checked one by one and the first still known stops the loop: for ids a,
                // b, c with b known, one toast shows after b and c is never checked.
                for (const QString& id : ids) {
                    // The model may go between ids, so it is checked before each engine call.
                    if (!model) {
                        co_return;
                    }
                    const bool known = co_await model->m_ctx.platformFFI().ffiBind().mainPeerExists(id);
                    if (!model) {
                        co_return;
                    }
                    if (known) {
                        showToast(model->m_ctx, translate(model->m_ctx, QStringLiteral("synced_peer_readded_tip")));
                        model->syncAllFromRecent = true;
                        co_return;
                    }
                }
            }(self, ids),
            QStringLiteral("Failed to check the deleted peers: "));
    });
}

QCoro::Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags)
{
    // Peers are told and the cache saved after the re-pull.
    return afterChange(current().changeTagForPeers(ids, tags), true, true);
}

QCoro::Task<bool> AbModel::addTags(QStringList names)
{
    // "Untagged" is never stored as a tag: ["Untagged", "work"] becomes ["work"], added with no
    // colours.
    names.removeAll(kUntagged);
    return afterChange(current().addTags(names, {}), false, true);
}

QCoro::Task<bool> AbModel::renameTag(QString oldName, QString newName)
{
    QPointer<AbModel> self(this);
    // Not through afterChange, because the selected tags must follow the new name after the
    // re-pull.
    const bool ok = co_await current().renameTag(oldName, newName);
    if (!self) {
        co_return ok;
    }
    co_await pullNonLegacyAfterChange();
    if (!self) {
        co_return ok;
    }
    QStringList selected = current().selectedTags;
    // Selected ["a", "b"] renamed from "a" to "c" becomes ["c", "b"]; this happens even when the
    // rename failed.
    for (QString& t : selected) {
        if (t == oldName) {
            t = newName;
        }
    }
    current().setSelectedTags(selected);
    _saveCache();
    co_return ok;
}

QCoro::Task<bool> AbModel::deleteTag(QString name)
{
    // Tag deletions and colour changes save the cache but do not tell the peers.
    return afterChange(current().deleteTag(name), false, true);
}

QCoro::Task<bool> AbModel::setTagColor(QString name, quint32 color)
{
    return afterChange(current().setTagColor(name, color), false, true);
}

QCoro::Task<bool> AbModel::changeAlias(QString alias, QString id)
{
    // The model takes the alias first, the book the id first.
    return afterChange(current().changeAlias(id, alias), true, true);
}

QCoro::Task<bool> AbModel::changeNote(QString id, QString note)
{
    // A note change tells the peers but does not save the cache.
    return afterChange(current().changeNote(id, note), true, false);
}

// Works on the named book, not the current one; the quiet re-pull follows whether or not the
// change succeeded, and no cache save or tab reload follows.
QCoro::Task<bool> AbModel::changeSharedPassword(QString bookName, QString id, QString password)
{
    QPointer<BaseAb> target(book(bookName));
    if (!target) {
        co_return false;
    }
    const bool ok = co_await target->changeSharedPassword(id, password);
    if (target) {
        co_await target->pullAb(true);
    }
    co_return ok;
}

QCoro::Task<bool> AbModel::changePersonalHashPassword(QString id, QString hash)
{
    QPointer<AbModel> self(this);
    bool ok = false;
    // The personal book is preferred, then the legacy book; only the personal book is re-pulled
    // afterwards.
    if (QPointer<BaseAb> personal = book(kPersonalAbName)) {
        ok = co_await personal->changePersonalHashPassword(id, hash);
        if (personal) {
            co_await personal->pullAb(true);
        }
    } else if (QPointer<BaseAb> legacy = book(kLegacyAbName)) {
        ok = co_await legacy->changePersonalHashPassword(id, hash);
    }
    // The cache is saved even when neither book exists and the result is false.
    if (self) {
        _saveCache();
    }
    co_return ok;
}

void AbModel::unsetSelectedTags()
{
    // Clears the current book's selection only; other books keep theirs.
    current().setSelectedTags({});
}

void AbModel::setSelectedTags(QStringList tags)
{
    current().setSelectedTags(std::move(tags));
}

void AbModel::clearPullErrors()
{
    listPullError.setValue({});
    current().pullError.setValue({});
}

void AbModel::setSortTags(bool on)
{
    sortTags.setValue(on);
}

void AbModel::setFilterByIntersection(bool on)
{
    // tagFilterChanged fires only on a real change of the flag.
    if (filterByIntersection.value() != on) {
        filterByIntersection.setValue(on);
        Q_EMIT tagFilterChanged();
    }
}

// --- filled without a server -------------------------------------------------------------------

QString AbModel::guidFor(const AddressBookEntry& entry)
{
    // "Team A", not personal, gives "guid-team-a"; a personal entry always gives
    // "guid-my-address-book" whatever its name; only spaces are replaced.
    return QStringLiteral("guid-") + (entry.personal ? kPersonalAbName : entry.name).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

void AbModel::setBooks(const QList<AddressBookEntry>& books, std::optional<QString> current)
{
    // Every old book goes first, so the model holds exactly the given entries.
    for (const QString& name : addressBookNames()) {
        removeBook(name);
    }
    for (const AddressBookEntry& e : books) {
        std::unique_ptr<BaseAb> b;
        // The legacy book is recognised by name alone; its personal flag and rule are ignored.
        if (e.name == kLegacyAbName) {
            b = std::make_unique<LegacyAb>(*this);
        } else {
            AbProfile profile;
            profile.guid = guidFor(e);
            profile.name = e.name;
            profile.owner = e.owner;
            // A personal book always has the read rule, whatever the entry says.
            profile.rule = e.personal ? ShareRule::read : e.rule;
            if (e.defaultSharedPassword) {
                profile.info = QJsonObject{{QStringLiteral("password"), *e.defaultSharedPassword}};
            }
            b = std::make_unique<Ab>(*this, profile, e.personal);
        }
        b->tags = e.tags;
        for (auto it = e.tagColors.begin(); it != e.tagColors.end(); ++it) {
            // QColor values are stored as 32-bit ARGB, as a pull stores them.
            b->tagColors.insert(it.key(), it.value().rgba());
        }
        b->peers = e.peers;
        // Marked loaded, so a switch or an unforced list pull does not pull these books from a
        // server.
        b->initialized = true;
        // A personal entry is stored under the fixed personal name, while its profile keeps the
        // entry's own name.
        insertBook(e.personal ? kPersonalAbName : e.name, std::move(b));
    }
    listInitialized = true;
    // Legacy mode follows from whether a legacy book was given.
    legacyMode.setValue(book(kLegacyAbName) != nullptr);
    Q_EMIT booksChanged();
    // Without `current` the old name stays; if no new book has it, the dummy book becomes current.
    if (current) {
        currentName.setValue(*current);
    }
    followCurrent();
    // Emitted here as well, since followCurrent emits only when the followed book changes.
    Q_EMIT currentBookChanged();
    refreshTab();
    // Listeners run as after a pull, so views built on them see the new books.
    runPeerUpdateListeners();
}
