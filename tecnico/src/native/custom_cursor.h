// The window's custom mouse cursors: system cursors made from pixels, registered under a key
// and dropped again. One per window, found in its registry (a test puts a recording one there).
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QObject>
#include <QString>

class CustomCursorFacility : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomCursorFacility)

public:
    using QObject::QObject;

    // BGRA pixels, rows packed; a key registered again is replaced.
    virtual void registerCursor(const QString& key, const QByteArray& bgra, int width, int height, double hotx,
                                double hoty) = 0;
    virtual void deleteCursor(const QString& key) = 0;
    // The registered cursor; the arrow for a key that is not registered.
    virtual QCursor cursor(const QString& key) const = 0;
};

// QCursors made from the pixels.
class QtCustomCursors final : public CustomCursorFacility {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtCustomCursors)

public:
    using CustomCursorFacility::CustomCursorFacility;

    void registerCursor(const QString& key, const QByteArray& bgra, int width, int height, double hotx,
                        double hoty) override;
    void deleteCursor(const QString& key) override;
    QCursor cursor(const QString& key) const override;

private:
    QHash<QString, QCursor> m_cursors;
};
