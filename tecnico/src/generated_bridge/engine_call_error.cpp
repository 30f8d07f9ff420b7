/*
 * Builds the bridge's engine-call exception and its fixed what() text.
 */
#include "generated_bridge/engine_call_error.h"

#include <QJsonDocument>

namespace talvoren {

namespace {

QString detailsText(const QVariant& v)
{
    // Null or invalid details print as null, strings and other non-list values as text, and
    // anything else as compact JSON.
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("null");
    }
    if (v.canConvert<QString>() && v.typeId() != QMetaType::QVariantList) {
        return v.toString();
    }
    return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
}

} // namespace

// m_what is filled last from toString, which reads the other three members, so it must stay
// declared after them.
EngineCallError::EngineCallError(QString code, QString message, QVariant details)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
    , m_what(toString().toUtf8())
{
}

QString EngineCallError::toString() const
{
    return QStringLiteral("EngineCallError(%1, %2, %3)").arg(m_code, m_message, detailsText(m_details));
}

} // namespace talvoren
