// Type-ahead in a list: characters typed within 1.5 s of each other build one search text.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

enum class ListSearchAction { search, next };

class TimeoutStringBuffer final {
public:
    // `now` gives milliseconds; the clock starts when the buffer is made.
    explicit TimeoutStringBuffer(std::function<qint64()> now = &QDateTime::currentMSecsSinceEpoch);

    // Strictly more than 1500 ms since the last character starts a new text; the same
    // character as the whole text asks for the next match.
    ListSearchAction input(const QString& character);
    const QString& buffer() const { return m_buffer; }

private:
    std::function<qint64()> m_now;
    QString m_buffer;
    qint64 m_last;
};
