// When a peers view asks the engine which of its peers on screen are online: a change of the
// visible set once it is stable for a second, then a few periodic queries, never without focus.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class PeersOnlineLoop final {
public:
    static constexpr qint64 kTickMs = 300;
    static constexpr qint64 kStableMs = 1000;
    static constexpr qint64 kPublicIntervalMs = 20000;
    static constexpr qint64 kOtherIntervalMs = 6000;
    static constexpr int kPublicPeriodicLimit = 3;
    static constexpr qint64 kRestoreGraceMs = 300;

    explicit PeersOnlineLoop(qint64 nowMs);

    // Other servers are asked every 6 s and without limit.
    void setUsingPublicServer(bool usingPublic);
    bool usingPublicServer() const { return m_usingPublic; }
    qint64 periodicIntervalMs() const { return m_intervalMs; }

    // One pass of the loop: the ids to query now, none when nothing is due.
    QStringList tick(qint64 nowMs);
    // After a load: every shown id counts as visible and is queried at once.
    QStringList load(const QStringList& shownIds, qint64 nowMs);
    void setVisible(const QString& id, bool visible, qint64 nowMs);
    const QSet<QString>& visibleIds() const { return m_visible; }

    void focus();
    void restore(qint64 nowMs);
    void blur(qint64 nowMs);
    bool windowActive() const { return m_windowActive; }
    int periodicCount() const { return m_periodicCount; }

private:
    QStringList query(bool afterLoad, qint64 nowMs);
    QStringList visibleList() const;

    QSet<QString> m_visible;
    QSet<QString> m_lastQueried;
    qint64 m_lastVisibilityChange;
    qint64 m_lastPeriodicQuery;
    qint64 m_lastRestore;
    int m_periodicCount = 0;
    qint64 m_intervalMs = kPublicIntervalMs;
    bool m_usingPublic = true;
    bool m_windowActive = true;
};
