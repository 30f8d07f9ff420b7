#include "desktop/pages/ondaro/od_valor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

QString textoNumero(double d)
{
    // Whole numbers as integers, as the server wrote them; 2^53 is where doubles stop being exact.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        return QString::number(static_cast<qint64>(d));
    }
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString textoDentro(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() ? QStringLiteral("null") : odTexto(v);
}

} // namespace

QString odTexto(const QJsonValue& valor)
{
    switch (valor.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return valor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return textoNumero(valor.toDouble());
    case QJsonValue::String:
        return valor.toString();
    case QJsonValue::Array: {
        QStringList partes;
        for (const auto& item : valor.toArray()) {
            partes << textoDentro(item);
        }
        return u'[' + partes.join(QStringLiteral(", ")) + u']';
    }
    case QJsonValue::Object: {
        QStringList partes;
        const QJsonObject objeto = valor.toObject();
        for (auto it = objeto.begin(); it != objeto.end(); ++it) {
            partes << it.key() + QStringLiteral(": ") + textoDentro(it.value());
        }
        return u'{' + partes.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

bool odSim(const QJsonValue& valor)
{
    return valor.isBool() ? valor.toBool() : valor.isDouble() && valor.toDouble() == 1.0;
}

std::optional<qint64> odInteiro(const QJsonValue& valor)
{
    const double d = valor.toDouble(0.5);
    if (!valor.isDouble() || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9007199254740992.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<QJsonValue> odLerJson(const QByteArray& texto)
{
    // QJsonDocument takes only objects and lists at the top, so the value is read as the one
    // element of a list; anything that is not exactly one value fails there.
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + texto + ']', &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().at(0);
}
