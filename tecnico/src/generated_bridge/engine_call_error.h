#pragma once

#include <QString>
#include <QVariant>

#include <exception>

namespace talvoren {

// The one error of engine calls: what the engine reported, or what the bridge made of a
// call that could not run.
class EngineCallError final : public std::exception {
public:
    EngineCallError(QString code, QString message, QVariant details = {});

    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariant& details() const { return m_details; }

    // "EngineCallError(code, message, details)"
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
    QByteArray m_what;
};

// Codes of failures made by the bridge itself.
namespace errc {
inline constexpr auto kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr auto kStreamEnded = "STREAM_ENDED";
inline constexpr auto kUnsupportedMessage = "UNSUPPORTED_MESSAGE";
inline constexpr auto kTypeError = "TYPE_ERROR";
inline constexpr auto kExecuteSync = "EXECUTE_SYNC";
inline constexpr auto kExecuteSyncAbort = "EXECUTE_SYNC_ABORT";
} // namespace errc

} // namespace talvoren
