// What a model whose own feature is not built yet was asked, in order ("Model.member" and the
// arguments), so the calls routed to it can be seen. Its feature replaces the record with the
// work.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class PlaceholderLog final {
public:
    struct Call {
        QString member;
        QVariantList args;
    };

    void record(QString member, QVariantList args = {}) { m_calls.append(Call{std::move(member), std::move(args)}); }
    const QList<Call>& calls() const { return m_calls; }
    QStringList members() const
    {
        QStringList out;
        for (const Call& c : m_calls) {
            out << c.member;
        }
        return out;
    }
    void clear() { m_calls.clear(); }

private:
    QList<Call> m_calls;
};
