// The engine-held copy of the address books and the sync of the current book with what recent
// sessions learnt. The copy carries the login token and the personal book's password hashes:
// the engine keeps it in its private store, and nothing here logs it.
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/options.h"
#include "common/ordered_json.h"
#include "common/platform_model.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ab_model.h"
#include "models/ffi_bundle.h"

// Saves and restores the address books through the engine's store, and periodically merges
// recently seen peers into the current book. _saveCache writes one JSON document holding the token
// and the personal and current books. loadCache reads that document back once, and restoreCache
// rebuilds the books from it only when its token matches the current one. startSyncTimer starts a
// self-rearming tick, and every sixth tick onTimerTick checks login and write state before
// _syncFromRecent fetches peers through getRecentPeers and hands them to the current book.
// setShouldAsync changes the sync option and makes the next fetch cover all recent peers.
Q_LOGGING_CATEGORY(lcAbCache, "ondaro.account.abcache")

namespace {

// With kTicksPerSync, a sync is attempted every 6 × 500 = 3000 ms.
constexpr int kTickMs = 500;
constexpr int kTicksPerSync = 6;

} // namespace

// Serialises by hand, then saves detached so the caller does not wait; any throw is only logged.
void AbModel::_saveCache()
{
    try {
        const QString currentBook = current().name();
        QList<QByteArray> entries;
        for (const auto& [name, b] : m_books) {
            // Only the personal book and the current book are kept: with books personal, A and B
            // and current A, B is skipped.
            if (!b->isPersonal() && name != currentBook) {
                continue;
            }
            // Books that are not Ab, such as the legacy book, give a null cast, so their guid is
            // written from an empty QString.
            const auto* shared = qobject_cast<const Ab*>(b.get());
            QList<QByteArray> peers;
            for (const Peer& p : b->peers) {
                peers << p.toCustomJson(b->isPersonal());
            }
            QJsonObject colors;
            for (auto it = b->tagColors.begin(); it != b->tagColors.end(); ++it) {
                colors.insert(it.key(), qint64(it.value()));
            }
            // tag_colors is stored as a JSON string holding the compact object, not as an object;
            // restoreCache checks for a string and parses it a second time.
            entries << "{\"guid\":" + compactJson(shared ? shared->profile().guid : QString()) +
                           ",\"name\":" + compactJson(name) +
                           ",\"tags\":" + compactJson(QJsonArray::fromStringList(b->tags)) +
                           ",\"peers\":" + jsonListOf(peers) +
                           ",\"tag_colors\":" + compactJson(QString::fromUtf8(compactJson(colors))) + '}';
        }
        // The token is stored so loadCache can refuse a cache written under another login.
        const QByteArray doc =
            "{\"access_token\":" + compactJson(accessToken()) + ",\"ab_entries\":" + jsonListOf(entries) + '}';
        runDetached(m_ctx.platformFFI().ffiBind().mainSaveAb(QString::fromUtf8(doc)), QStringLiteral("ab save:"));
    } catch (const std::exception& e) {
        qCDebug(lcAbCache).noquote() << QStringLiteral("ab save:") + whatText(e);
    }
}

QCoro::Task<void> AbModel::loadCache()
{
    QPointer<AbModel> self(this);
    // cacheLoadTried is set before the token check, so an empty token still uses up the single
    // attempt.
    if (cacheLoadTried || current().abLoading.value()) {
        co_return;
    }
    cacheLoadTried = true;
    const QString token = accessToken();
    if (token.isEmpty()) {
        co_return;
    }
    try {
        const QString text = co_await m_ctx.platformFFI().ffiBind().mainLoadAb();
        // A pull that started meanwhile wins.
        if (!self || pulling || current().abLoading.value()) {
            co_return;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            throw AbError(error.errorString().toStdString());
        }
        // A non-object document or a token mismatch returns here, skipping the legacy-mode and
        // current-book steps below. A parse error throws instead, so those steps still run after
        // the catch.
        if (!doc.isObject() || doc.object().value(QStringLiteral("access_token")).toString() != token) {
            co_return;
        }
        restoreCache(doc.object());
    } catch (const std::exception& e) {
        qCDebug(lcAbCache).noquote() << QStringLiteral("load ab cache: ") + whatText(e);
    }
    if (!self) {
        co_return;
    }
    // Reached after a restore or after any caught error.
    legacyMode.setValue(book(kLegacyAbName) != nullptr);
    trySetCurrentToLast();
}

void AbModel::restoreCache(const QJsonObject& doc)
{
    // Existing books are discarded first, so the cache replaces them rather than merging into
    // them.
    runDetached(reset(), QStringLiteral("Failed to reset the address books: "));
    const QJsonValue entries = doc.value(QStringLiteral("ab_entries"));
    // Returning here comes before Shown exists, so no change signal is sent.
    if (!entries.isArray()) {
        return;
    }
    // Books restored before a bad entry stay, and are shown.
    struct Shown {
        AbModel* model;
        bool any;
        ~Shown()
        {
            model->followCurrent();
            Q_EMIT model->booksChanged();
            if (any) {
                model->runPeerUpdateListeners();
            }
        }
    } shown{this, !entries.toArray().isEmpty()};
    for (const QJsonValue& item : entries.toArray()) {
        if (!item.isObject()) {
            continue;
        }
        const QJsonObject entry = item.toObject();
        const QJsonValue guid = entry.value(QStringLiteral("guid"));
        const QJsonValue name = entry.value(QStringLiteral("name"));
        std::unique_ptr<BaseAb> restored;
        // The legacy name is matched before the guid check, so a legacy entry needs no guid.
        if (name.toString() == kLegacyAbName) {
            restored = std::make_unique<LegacyAb>(*this);
        } else if (guid.isUndefined() || name.isUndefined()) {
            continue;
        } else {
            AbProfile profile;
            profile.guid = guid.toString();
            profile.name = name.toString();
            // Restored books get the read rule, and the personal flag comes only from the name.
            profile.rule = ShareRule::read;
            restored = std::make_unique<Ab>(*this, profile, profile.name == kPersonalAbName);
        }
        BaseAb* b = insertBook(name.toString(), std::move(restored));
        const QJsonValue tags = entry.value(QStringLiteral("tags"));
        if (tags.isArray()) {
            for (const QJsonValue& t : tags.toArray()) {
                // Non-string tags are kept as their compact JSON text.
                b->tags << (t.isString() ? t.toString() : QString::fromUtf8(compactJson(t)));
            }
        }
        const QJsonValue colors = entry.value(QStringLiteral("tag_colors"));
        if (colors.isString()) {
            const QJsonObject map = QJsonDocument::fromJson(colors.toString().toUtf8()).object();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it->isDouble()) {
                    // Non-numbers are dropped, and the value is cut to 32 bits through qint64, so
                    // -1 becomes 4294967295.
                    b->tagColors.insert(it.key(), quint32(qint64(it->toDouble())));
                }
            }
        }
        const QJsonValue peers = entry.value(QStringLiteral("peers"));
        if (peers.isArray()) {
            for (const QJsonValue& p : peers.toArray()) {
                if (!p.isObject()) {
                    // This aborts the whole restore: the current book keeps the peers read before
                    // the bad one, and later entries are never restored.
                    throw AbError("a cached peer is not an object");
                }
                b->peers << Peer::fromJson(p.toObject());
            }
        }
    }
}

QCoro::Task<void> AbModel::setShouldAsync(bool on)
{
    QPointer<AbModel> self(this);
    // Off writes "N" only for a custom client, otherwise an empty value.
    const QString value = on ? QStringLiteral("Y") : isCustomClient(m_ctx) ? QStringLiteral("N") : QString();
    co_await m_ctx.platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("sync-ab-with-recent-sessions"), value);
    if (self) {
        syncAllFromRecent = true;
        // Zeroing the counter makes the very next tick (0 % 6 == 0) sync, and that sync covers all
        // recent peers.
        timerCounter = 0;
    }
}

void AbModel::startSyncTimer()
{
    // A second call does nothing, so two tick chains never run at once.
    if (m_timerStarted) {
        return;
    }
    m_timerStarted = true;
    armTimer();
}

void AbModel::armTimer()
{
    QPointer<AbModel> self(this);
    // The chain stops for good once the model is destroyed.
    m_ctx.clock().singleShot(kTickMs, [self] {
        if (self) {
            self->onTimerTick();
            self->armTimer();
        }
    });
}

void AbModel::onTimerTick()
{
    // The counter advances even on ticks that fail the checks below; taken values 0, 6, 12 and so
    // on proceed, so the first tick syncs at once.
    const int taken = timerCounter++;
    if (taken % kTicksPerSync != 0) {
        return;
    }
    if (!m_bundle || !m_bundle->userModel.isLogin() || !listInitialized || !current().initialized ||
        !current().canWrite()) {
        return;
    }
    runDetached(_syncFromRecent(), QStringLiteral("Failed to sync the address book: "));
}

QCoro::Task<void> AbModel::_syncFromRecent()
{
    QPointer<AbModel> self(this);
    // Prevents overlapping runs. The catch below keeps the flag from staying set after an error.
    if (syncFromRecentRunning) {
        co_return;
    }
    syncFromRecentRunning = true;
    try {
        if (ab::shouldSyncAb(m_ctx)) {
            const QList<Peer> recent = co_await getRecentPeers();
            if (self && !recent.isEmpty()) {
                qCDebug(lcAbCache).noquote() << QStringLiteral("sync from recent, len: %1").arg(recent.size());
                // The current book is looked up again after the await and re-checked for write
                // rights and initialisation before merging.
                QPointer<BaseAb> cur(&current());
                if (cur->canWrite() && cur->initialized) {
                    co_await cur->syncFromRecent(recent);
                }
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcAbCache).noquote() << QStringLiteral("_syncFromRecentWithoutLock: ") + whatText(e);
    }
    if (self) {
        syncFromRecentRunning = false;
    }
}

QCoro::Task<QList<Peer>> AbModel::getRecentPeers()
{
    QPointer<AbModel> self(this);
    QList<Peer> out;
    try {
        talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
        QJsonArray filter;
        if (syncAllFromRecent) {
            // The flag is used up here, and an empty filter is sent in place of the newly stored
            // ids.
            syncAllFromRecent = false;
        } else {
            const QString text = co_await engine.mainGetNewStoredPeers();
            if (!self || text.isEmpty()) {
                co_return out;
            }
            const QJsonDocument ids = QJsonDocument::fromJson(text.toUtf8());
            if (!ids.isArray()) {
                throw AbError("the new stored peers are not a list");
            }
            for (const QJsonValue& id : ids.array()) {
                // Ids that are not strings are sent as their compact JSON text.
                filter.append(id.isString() ? id.toString() : QString::fromUtf8(compactJson(id)));
            }
            // No newly stored ids means nothing is loaded.
            if (filter.isEmpty()) {
                co_return out;
            }
        }
        const QString text = co_await engine.mainLoadRecentPeersForAb(QString::fromUtf8(compactJson(filter)));
        if (!self || text.isEmpty()) {
            co_return out;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isArray()) {
            throw AbError("the recent peers are not a list");
        }
        for (const QJsonValue& item : doc.array()) {
            // Non-object items are skipped, unlike restoreCache, which throws on them.
            if (item.isObject()) {
                out << Peer::fromJson(item.toObject());
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcAbCache).noquote() << QStringLiteral("getRecentPeers: ") + whatText(e);
        // On any error an empty list is returned, so partly read peers are dropped.
        out.clear();
    }
    // A copy: QCoro 0.8 moves from a returned lvalue.
    QList<Peer> result = out;
    co_return result;
}
