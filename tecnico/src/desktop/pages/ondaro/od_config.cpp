/*
 * Resolves where the client connects and where it keeps its files. The base address comes from a
 * text file beside the executable or falls back to the build's default. odRecusaBase refuses every
 * base except https and loopback http. Separate helpers give the per-user session and report
 * folders. OdOpcoes::padrao combines the base and the two folders, but it does not call
 * odRecusaBase itself.
 */
#include "desktop/pages/ondaro/od_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>

#ifndef ONDARO_PAINEL_PADRAO
// Used only when the build defines no other value.
#define ONDARO_PAINEL_PADRAO "https://painel.ondaro.com.br"
#endif

OdOpcoes OdOpcoes::padrao()
{
    OdOpcoes opcoes;
    opcoes.base = odLerBase(QCoreApplication::applicationDirPath());
    opcoes.pastaSessao = odPastaSessaoPadrao();
    opcoes.pastaRelatorios = odPastaRelatoriosPadrao();
    return opcoes;
}

QString odBasePadrao()
{
    return QStringLiteral(ONDARO_PAINEL_PADRAO);
}

QString odLerBase(const QString& pastaPrograma)
{
    QFile arquivo(QDir(pastaPrograma).filePath(QStringLiteral("painel.txt")));
    if (arquivo.open(QIODevice::ReadOnly)) {
        // trimmed drops surrounding spaces and line breaks, so a file saved with a final newline
        // still works; the loop then removes every trailing "/", not just one.
        QString base = QString::fromUtf8(arquivo.readAll()).trimmed();
        while (base.endsWith(u'/')) {
            base.chop(1);
        }
        // A file holding only whitespace or slashes ends up empty here and falls through to the
        // default.
        if (!base.isEmpty()) {
            return base;
        }
    }
    return odBasePadrao();
}

std::optional<QString> odRecusaBase(const QString& base)
{
    const QUrl url(base, QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()) {
        if (esquema == u"https") {
            return std::nullopt;
        }
        const QString host = url.host().toLower();
        // A host name that is not an IP address makes a null QHostAddress, which is never
        // loopback, so "localhost" is the only name accepted; QUrl gives IPv6 hosts without
        // brackets, so "::1" matches.
        if (esquema == u"http" && (host == u"localhost" || QHostAddress(host).isLoopback())) {
            return std::nullopt;
        }
    }
    // The same message covers every refusal, including an unparseable address and a scheme other
    // than http or https.
    return QStringLiteral("O servidor precisa usar https:// (%1)").arg(base);
}

QString odPastaSessaoPadrao()
{
    // LOCALAPPDATA is checked first; when it is unset, $XDG_STATE_HOME and then ~/.local/state are
    // tried in turn.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    QString raiz = local;
    if (raiz.isEmpty()) {
        raiz = qEnvironmentVariable("XDG_STATE_HOME");
    }
    if (raiz.isEmpty()) {
        raiz = QDir::home().filePath(QStringLiteral(".local/state"));
    }
    return QDir(raiz).filePath(QStringLiteral("Ondaro-Tecnico"));
}

QString odPastaRelatoriosPadrao()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Only the path is built; nothing creates the folder here.
    return QDir(cache).filePath(QStringLiteral("Ondaro-Tecnico/relatorios"));
}
