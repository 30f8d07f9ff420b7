#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// Collects the messages of one logging category while it lives (all categories when none is
// given); messages are still passed on to the previous handler.
class LogCapture final {
public:
    explicit LogCapture(const char* category = nullptr)
        : m_category(category)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    // The lines that start with the prefix.
    QStringList startingWith(const QString& prefix) const
    {
        QStringList out;
        for (const auto& l : m_lines) {
            if (l.startsWith(prefix)) {
                out << l;
            }
        }
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* self = s_current;
        if (self && (!self->m_category || qstrcmp(context.category, self->m_category) == 0)) {
            self->m_lines << message;
        }
        if (self && self->m_previous) {
            self->m_previous(type, context, message);
        }
    }

    static inline LogCapture* s_current = nullptr;
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace testsupport
