// The address books of the logged-in account: the personal and shared books of a server with one
// book per profile, the single whole-document book of an older server, and the model that pulls
// them, forwards every change to the right book, keeps a copy in the engine and feeds the book
// with what recent sessions learnt.
#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/observable.h"
#include "common/peer.h"
#include "models/peers.h"
#include "utils/api_request.h"
#include "utils/http_service.h"

class AbModel;
class FFI;
class WindowContext;

// The fixed book names, compared literally; the first two are also translation keys.
inline const QString kPersonalAbName = QStringLiteral("My address book");
inline const QString kLegacyAbName = QStringLiteral("Legacy address book");
inline const QString kDummyAbName = QStringLiteral("dummpy");
inline const QString kUntagged = QStringLiteral("Untagged");
inline constexpr quint32 kUntaggedColor = 0xFF0071FF;

// How hard a pull is forced; none: only what was never loaded.
enum class ForcePullAb { listAndCurrent, current };
// "ForcePullAb.listAndCurrent" (debug log only).
QString forcePullAbText(ForcePullAb force);

struct AbProfile {
    QString guid;
    QString name;
    QString owner;
    std::optional<QString> note;
    // When an object, its "password" is the book's default shared password.
    QJsonValue info;
    int rule = 0;

    static AbProfile fromJson(const QJsonObject& json);
};

struct AbTag {
    QString name;
    // 32-bit ARGB; none when the server gave no integer.
    std::optional<quint32> color;
};

// A shared book's access rule.
namespace ShareRule {
inline constexpr int read = 1;
inline constexpr int readWrite = 2;
inline constexpr int fullControl = 3;
// "Read-only", "Read/Write", "Full Control" translated; any other rule as its number.
QString desc(WindowContext& ctx, int rule);
} // namespace ShareRule

// A reply or decoding failure whose text reaches the user (translated) or the log.
class AbError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reply helpers every book kind shares.
namespace ab {
// "Content-Length": "0", for requests that send no body.
void _setEmptyBody(http::Headers& headers);
// The body as a JSON object or list, else throws AbError: the body when it is not empty and
// shorter than 128 characters, else the decoder's message; "HTTP <n>, " first when not 200.
QJsonObject _jsonDecodeRespMap(const http::Response& response);
QJsonArray _jsonDecodeRespList(const http::Response& response);
// "" for success (200 with an empty body), else the error text.
QString _jsonDecodeActionResp(const http::Response& response);
// A read reply as an object: its "error" member, then a status other than 200, fail it.
QJsonObject checkedObject(const http::Response& response);
// One page of a paged list, checked as a read reply: each object of its "data" goes to `each`;
// yields its "total", none when it has none. An item that is no object fails the page with
// "a <noun> is not an object".
std::optional<qint64> readPage(const http::Response& response, const char* noun,
                               const std::function<void(const QJsonObject&)>& each);
// A text as it is, any other JSON value as compact JSON.
QString textForm(const QJsonValue& value);
// The local options read as flags ("Y" only).
bool filterAbTagByIntersection(WindowContext& ctx);
bool shouldSyncAb(WindowContext& ctx);
bool shouldSortTags(WindowContext& ctx);
// A red toast of a refusal.
void showErrorToast(WindowContext& ctx, const QString& text);
} // namespace ab

// What every book kind holds and does. Books belong to the model's map; a coroutine of a book
// re-checks the book after every wait, as a pull or a reset may drop it meanwhile.
class BaseAb : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BaseAb)
public:
    explicit BaseAb(AbModel& model);

    virtual QString name() const = 0;

    // The lists a pull fills; who changes one calls its notify function.
    QList<Peer> peers;
    QStringList tags;
    QMap<QString, quint32> tagColors;
    QStringList selectedTags;
    ObservableText pullError;
    ObservableText pushError;
    ObservableBool abLoading;
    bool pulling = false;
    bool initialized = false;

    void notifyPeers() { Q_EMIT peersChanged(); }
    void notifyTags() { Q_EMIT tagsChanged(); }
    void setSelectedTags(QStringList selected);

    // The personal or the legacy book.
    bool isPersonal() const;
    // Legacy, personal, or a shared book with read/write or full control.
    virtual bool canWrite() const = 0;
    bool tagContainBy(const QString& tag) const;
    // Keeps only the known tags of the map's "tags" list; any other "tags" member goes.
    void removeNonExistentTags(QJsonObject& peer) const;
    QList<quint32> colorsInUse() const { return tagColors.values(); }

    // Single flight: a second call while one runs returns at once.
    QCoro::Task<void> pullAb(bool quiet = false);

    virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;
    // Null when all were added, else the error text to show.
    virtual QCoro::Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) = 0;
    virtual QCoro::Task<bool> deletePeers(QStringList ids) = 0;
    virtual QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) = 0;
    virtual QCoro::Task<bool> addTags(QStringList names, QMap<QString, quint32> colors) = 0;
    virtual QCoro::Task<bool> renameTag(QString oldName, QString newName) = 0;
    virtual QCoro::Task<bool> setTagColor(QString name, quint32 color) = 0;
    virtual QCoro::Task<bool> deleteTag(QString name) = 0;
    virtual QCoro::Task<bool> changeAlias(QString id, QString alias) = 0;
    virtual QCoro::Task<bool> changeNote(QString id, QString note) = 0;
    virtual QCoro::Task<bool> changeSharedPassword(QString id, QString password) = 0;
    virtual QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
    virtual QCoro::Task<void> syncFromRecent(QList<Peer> recent) = 0;

Q_SIGNALS:
    void peersChanged();
    // The tag names or their colours.
    void tagsChanged();
    void selectedTagsChanged();

protected:
    WindowContext& ctx() const;
    // Logs out when the pull's last reply was 401 and the login is still the one the pull began
    // under; quiet pulls too, as a stale error must not decide it.
    void logOutOn401(int lastStatus, const QString& token);
    // "pull_ab_failed_tip: <error>" (translated) unless quiet.
    void setPullError(bool quiet, const QString& error);

    AbModel& m_model;
};

// Stands in when no book is current: empty, refuses every change.
class DummyAb final : public BaseAb {
    Q_OBJECT
public:
    using BaseAb::BaseAb;
    QString name() const override { return kDummyAbName; }
    bool canWrite() const override { return false; }
    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    QCoro::Task<bool> addTags(QStringList names, QMap<QString, quint32> colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString name, quint32 color) override;
    QCoro::Task<bool> deleteTag(QString name) override;
    QCoro::Task<bool> changeAlias(QString id, QString alias) override;
    QCoro::Task<bool> changeNote(QString id, QString note) override;
    QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<void> syncFromRecent(QList<Peer> recent) override;
};

// A personal or shared book of a server with one book per profile: paged pulls, one request per
// change.
class Ab final : public BaseAb {
    Q_OBJECT
public:
    Ab(AbModel& model, AbProfile profile, bool personal);

    QString name() const override { return m_personal ? kPersonalAbName : m_profile.name; }
    bool canWrite() const override;
    const AbProfile& profile() const { return m_profile; }
    void setSharedProfile(AbProfile profile) { m_profile = std::move(profile); }
    bool personal() const { return m_personal; }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    QCoro::Task<bool> addTags(QStringList names, QMap<QString, quint32> colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString name, quint32 color) override;
    QCoro::Task<bool> deleteTag(QString name) override;
    QCoro::Task<bool> changeAlias(QString id, QString alias) override;
    QCoro::Task<bool> changeNote(QString id, QString note) override;
    QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<void> syncFromRecent(QList<Peer> recent) override;

private:
    // One change request; false (after a red toast or a log line) unless the server took it.
    QCoro::Task<bool> change(QString operation, http::HttpMethod method, QString path, QByteArray body);
    QCoro::Task<bool> updatePeer(QString operation, QByteArray body);

    AbProfile m_profile;
    bool m_personal;
};

// The single book of an older server, read and written as one document.
class LegacyAb final : public BaseAb {
    Q_OBJECT
public:
    using BaseAb::BaseAb;
    QString name() const override { return kLegacyAbName; }
    bool canWrite() const override { return true; }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    QCoro::Task<bool> addTags(QStringList names, QMap<QString, quint32> colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString name, quint32 color) override;
    QCoro::Task<bool> deleteTag(QString name) override;
    QCoro::Task<bool> changeAlias(QString id, QString alias) override;
    QCoro::Task<bool> changeNote(QString id, QString note) override;
    QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<void> syncFromRecent(QList<Peer> recent) override;

    // Uploads the whole book; false on failure, with pushError set.
    QCoro::Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
    // The document as the server stores it, members in order.
    QByteArray document();

private:
    void readDocument(const QJsonObject& doc);
    void fillMissingColors();
};

// How a test or an earlier view describes a book to fill the model with (`AbModel::setBooks`).
struct AddressBookEntry {
    QString name;
    bool personal = false;
    int rule = 0;
    std::optional<QString> defaultSharedPassword{};
    QStringList tags{};
    QHash<QString, QColor> tagColors{};
    QList<Peer> peers{};
    QString owner{};
};

class AbModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AbModel)

    // Before peersModel, which reads the current book when it is made.
    WindowContext& m_ctx;
    QPointer<FFI> m_bundle;
    std::vector<std::pair<QString, std::unique_ptr<BaseAb>>> m_books;
    std::unique_ptr<DummyAb> m_dummyAb;

public:
    AbModel(WindowContext& ctx, FFI* bundle);
    ~AbModel() override;

    WindowContext& context() const { return m_ctx; }
    FFI* bundle() const { return m_bundle; }

    ObservableText currentName;
    ObservableText listPullError;
    std::optional<QString> personalAbGuid;
    ObservableBool legacyMode;
    ObservableBool sortTags;
    ObservableBool filterByIntersection;
    int maxPeerOneAb = 0;
    bool pulling = false;
    bool pulledOnce = false;
    bool listInitialized = false;
    // The current book's abLoading, followed.
    ObservableBool abLoading;
    // The current book's peers, told as "load_address_book_peers".
    Peers peersModel;

    // Cache and sync from recent sessions.
    bool cacheLoadTried = false;
    bool syncAllFromRecent = true;
    bool syncFromRecentRunning = false;
    int timerCounter = 0;

    // --- the books ---------------------------------------------------------------------------
    BaseAb& current() const;
    BaseAb* book(const QString& name) const;
    QStringList addressBookNames() const;
    const QList<Peer>& currentAbPeers() const { return current().peers; }
    const QStringList& currentAbTags() const { return current().tags; }
    const QStringList& selectedTags() const { return current().selectedTags; }
    QString abPullError() const;
    bool currentAbEmpty() const { return current().peers.isEmpty() && current().tags.isEmpty(); }
    QString translatedName(const QString& name) const;
    QStringList addressBooksCanWrite() const;
    QStringList idExistIn(const QString& id) const;
    bool idContainByCurrent(const QString& id) const;
    std::optional<Peer> find(const QString& id) const;
    QString getPeerNote(const QString& id) const;
    QStringList getPeerTags(const QString& id) const;
    QList<Peer> allPeers() const;
    QColor getCurrentAbTagColor(const QString& tag) const;
    std::optional<QString> getdefaultSharedPassword() const;
    // The model's limit reached (a red toast says so).
    bool isCurrentAbFull();

    // --- pulls -------------------------------------------------------------------------------
    QCoro::Task<void> pullAb(std::optional<ForcePullAb> force = std::nullopt);
    QCoro::Task<void> setCurrentName(QString name);
    void trySetCurrentToLast();
    // A quiet pull of the current book, or of the named one; not of the legacy book.
    QCoro::Task<void> pullNonLegacyAfterChange(std::optional<QString> name = std::nullopt);
    QCoro::Task<void> reset();

    // --- changes -----------------------------------------------------------------------------
    QCoro::Task<std::optional<QString>> addIdToCurrent(QString id, QString alias, QString password, QStringList tags,
                                                       QString note);
    QCoro::Task<std::optional<QString>> addPeersTo(QList<QJsonObject> peers, QString name);
    QCoro::Task<bool> deletePeers(QStringList ids);
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags);
    // Drops every "Untagged" from `names` first.
    QCoro::Task<bool> addTags(QStringList names);
    QCoro::Task<bool> renameTag(QString oldName, QString newName);
    QCoro::Task<bool> deleteTag(QString name);
    QCoro::Task<bool> setTagColor(QString name, quint32 color);
    QCoro::Task<bool> changeAlias(QString alias, QString id);
    QCoro::Task<bool> changeNote(QString id, QString note);
    QCoro::Task<bool> changeSharedPassword(QString bookName, QString id, QString password);
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash);
    void unsetSelectedTags();
    void setSelectedTags(QStringList tags);
    void clearPullErrors();
    void setSortTags(bool on);
    void setFilterByIntersection(bool on);

    // --- listeners and refresh ---------------------------------------------------------------
    void addPeerUpdateListener(std::function<void()> callback);
    void removePeerUpdateListener();
    // The keyed form the merged peer list calls.
    void addPeerUpdateListener(const QString& key, std::function<void()> callback);
    void removePeerUpdateListener(const QString& key);
    void runPeerUpdateListeners();
    // Has the address-book peer list reload ("load_address_book_peers").
    void refreshTab();

    // --- cache and sync ----------------------------------------------------------------------
    // The 500 ms sync tick; the main window's start-up starts it once.
    void startSyncTimer();
    QCoro::Task<void> loadCache();
    void _saveCache();
    QCoro::Task<void> setShouldAsync(bool on);
    QCoro::Task<void> _syncFromRecent();
    QCoro::Task<QList<Peer>> getRecentPeers();
    // The token the engine holds now, and whether it is still `token`.
    QString accessToken() const;
    bool sameLogin(const QString& token) const;

    // Fills the model as a pull would, without a server: for tests and earlier views. The books
    // count as loaded and the list as fetched.
    void setBooks(const QList<AddressBookEntry>& books, std::optional<QString> current = std::nullopt);
    // The guid setBooks gives the book: "guid-" and the lower-cased name, blanks as "-".
    static QString guidFor(const AddressBookEntry& entry);

Q_SIGNALS:
    // The map of books changed (added, removed, replaced).
    void booksChanged();
    // The current book's peers or tags changed, or another book became current.
    void currentBookChanged();
    // The current book's selected tags or the intersection flag changed.
    void tagFilterChanged();

private:
    QCoro::Task<void> listPull(std::optional<ForcePullAb> force, QString token);
    QCoro::Task<void> fetchSharedProfiles(QList<AbProfile>* profiles, QString token);
    // One of the three list requests; throws AbError with the status noted in `status`.
    QCoro::Task<QJsonObject> listRequest(QString path, bool* notFound, int* status, api::Query query = {});
    void setListError(const QString& error, int status);
    // Awaits a change of the current book, then its quiet re-pull, then tells the peers and
    // saves the cache as asked; yields the change's result.
    QCoro::Task<bool> afterChange(QCoro::Task<bool> change, bool refreshPeers, bool save);
    void removeBook(const QString& name);
    BaseAb* insertBook(const QString& name, std::unique_ptr<BaseAb> book);
    void followCurrent();
    void onTimerTick();
    void armTimer();
    void afterDeletion(QStringList ids);
    void restoreCache(const QJsonObject& doc);

    QMap<QString, std::function<void()>> m_peerUpdateListeners;
    QPointer<BaseAb> m_followed;
    bool m_timerStarted = false;
    QList<QMetaObject::Connection> m_followConnections;
};
