/*
 * Decides, pass by pass, which visible peer ids to ask about. A changed visible set is queried
 * once it has been still for more than kStableMs. An unchanged set gets periodic queries while the
 * window is active, capped at kPublicPeriodicLimit on the public server.
 */
#include "common/peers_online_loop.h"

#include <algorithm>

PeersOnlineLoop::PeersOnlineLoop(qint64 nowMs)
    : m_lastVisibilityChange(nowMs)
    , m_lastPeriodicQuery(nowMs)
    , m_lastRestore(nowMs)
{
}

void PeersOnlineLoop::setUsingPublicServer(bool usingPublic)
{
    m_usingPublic = usingPublic;
    m_intervalMs = usingPublic ? kPublicIntervalMs : kOtherIntervalMs;
}

QStringList PeersOnlineLoop::visibleList() const
{
    QStringList ids(m_visible.begin(), m_visible.end());
    // Sorted so that equal sets always give the same query.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList PeersOnlineLoop::tick(qint64 nowMs)
{
    if (m_visible == m_lastQueried) {
        const bool allowed = m_periodicCount < kPublicPeriodicLimit || !m_usingPublic;
        // Example on the public server: a query resets the count and moves the periodic time back
        // one interval, so the next tick sends periodic query 1, then 20 s and 40 s later queries
        // 2 and 3, then none.
        if (m_windowActive && allowed && nowMs - m_lastPeriodicQuery >= m_intervalMs && !m_visible.isEmpty()) {
            m_lastPeriodicQuery = nowMs;
            ++m_periodicCount;
            return visibleList();
        }
        return {};
    }
    if (nowMs - m_lastVisibilityChange > kStableMs) {
        return query(false, nowMs);
    }
    return {};
}

QStringList PeersOnlineLoop::load(const QStringList& shownIds, qint64 nowMs)
{
    m_visible = QSet<QString>(shownIds.begin(), shownIds.end());
    return query(true, nowMs);
}

QStringList PeersOnlineLoop::query(bool afterLoad, qint64 nowMs)
{
    QStringList ids;
    // An empty set sends nothing and leaves the count alone, but it still becomes the queried set.
    if (!m_visible.isEmpty()) {
        ids = visibleList();
        m_periodicCount = 0;
    }
    m_lastQueried = m_visible;
    if (afterLoad) {
        m_lastVisibilityChange = nowMs;
    } else {
        // One periodic query follows on the next pass.
        m_lastPeriodicQuery = nowMs - m_intervalMs;
    }
    return ids;
}

void PeersOnlineLoop::setVisible(const QString& id, bool visible, qint64 nowMs)
{
    if (visible) {
        m_visible.insert(id);
    } else {
        m_visible.remove(id);
    }
    m_lastVisibilityChange = nowMs;
}

void PeersOnlineLoop::focus()
{
    m_periodicCount = 0;
    m_windowActive = true;
}

void PeersOnlineLoop::restore(qint64 nowMs)
{
    focus();
    m_lastRestore = nowMs;
}

void PeersOnlineLoop::blur(qint64 nowMs)
{
    if (nowMs - m_lastRestore < kRestoreGraceMs) {
        return;
    }
    // A full count stops public-server periodic queries until focus or restore resets it; the
    // grace keeps a blur right after a restore from undoing the restore.
    m_periodicCount = kPublicPeriodicLimit;
    m_windowActive = false;
}
