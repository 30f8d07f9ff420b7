/*
 * Reads, writes and deletes the saved session file inside a given folder. Reading reverses
 * writing: the file's bytes are unprotected for the current user, then parsed as a JSON object
 * whose "base" and "token" must both be strings. Writing first makes the folder private, then
 * protects the compact JSON and replaces the file through QSaveFile. A failure at any of these
 * steps leaves the previous file as it was and returns false.
 */
#include "desktop/pages/ondaro/od_sessao.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "desktop/pages/ondaro/od_log.h"
#include "native/private_folder.h"
#include "native/user_protection.h"

QString odArquivoSessao(const QString& pasta)
{
    return QDir(pasta).filePath(QStringLiteral("sessao.json"));
}

std::optional<OdSessaoGuardada> odLerSessao(const QString& pasta)
{
    QFile arquivo(odArquivoSessao(pasta));
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray guardado = arquivo.readAll();
    // The whole file goes through unprotectForUser at once; any failure there yields nothing
    // rather than partly read data.
    const auto claro = unprotectForUser(std::string_view(guardado.constData(), guardado.size()));
    if (!claro) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*claro));
    const QJsonValue base = doc.object().value(QStringLiteral("base"));
    const QJsonValue token = doc.object().value(QStringLiteral("token"));
    // A document that is not an object, or a missing or non-string "base" or "token", yields
    // nothing; both fields are required.
    if (!doc.isObject() || !base.isString() || !token.isString()) {
        return std::nullopt;
    }
    return OdSessaoGuardada{base.toString(), token.toString()};
}

bool odGravarSessao(const QString& pasta, const OdSessaoGuardada& sessao)
{
    // ensurePrivateFolder returns an empty string on success and a reason otherwise; that reason
    // is logged and nothing is written.
    const std::string recusa = ensurePrivateFolder(QDir::toNativeSeparators(pasta).toStdString());
    if (!recusa.empty()) {
        qCWarning(lcConsole).noquote() << "session folder refused:" << QString::fromStdString(recusa);
        return false;
    }
    const QByteArray texto = QJsonDocument(QJsonObject{
                                               {QStringLiteral("base"), sessao.base},
                                               {QStringLiteral("token"), sessao.token},
                                           })
                                 .toJson(QJsonDocument::Compact);
    const auto protegido = protectForUser(std::string_view(texto.constData(), texto.size()));
    if (!protegido) {
        qCWarning(lcConsole) << "session file not written: the system refused to protect it";
        return false;
    }
    QSaveFile arquivo(odArquivoSessao(pasta));
    // The mode is set on the temporary file before anything is in it.
    if (!arquivo.open(QIODevice::WriteOnly) || !arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcConsole).noquote() << "session file not written:" << arquivo.errorString();
        return false;
    }
    arquivo.write(protegido->data(), static_cast<qint64>(protegido->size()));
    // Only commit puts the new file in place, so a failed write or commit keeps the old session
    // file.
    if (!arquivo.commit()) {
        qCWarning(lcConsole).noquote() << "session file not written:" << arquivo.errorString();
        return false;
    }
    return true;
}

void odApagarSessao(const QString& pasta)
{
    // The result is ignored, so deleting a file that does not exist is not an error.
    QFile::remove(odArquivoSessao(pasta));
}
