// A device trusted after the second factor, as the engine lists it.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class WindowContext;

struct TrustedDevice {
    // The engine's key of the record.
    QByteArray recordId;
    // When the device was trusted (ms since the epoch); the list is newest first.
    qint64 time = 0;
    // End of the trust (ms since the epoch); 0 never ends.
    qint64 expiresAt = 0;
    QString id;
    QString name;
    QString platform;

    // Every key is required with its type; throws JsonTypeError otherwise.
    static TrustedDevice fromJson(const QJsonObject& o);
    // {"devices": [...]}, newest first; one bad record fails the whole list (JsonTypeError).
    static QList<TrustedDevice> parseList(const QByteArray& text);
    static QCoro::Task<QList<TrustedDevice>> get(WindowContext& ctx);

    // The translated "Forever", "0" once passed, else the days left rounded half up.
    QString daysRemaining(WindowContext& ctx) const;
    static QString daysRemainingAt(qint64 expiresAt, qint64 nowMs, const QString& forever);

    bool operator==(const TrustedDevice&) const = default;
};

// Record ids as the engine takes them: a JSON list of lists of byte values.
QString trustedDeviceIdsJson(const QList<QByteArray>& recordIds);
