// The library's rules without widgets: sizes, the names files are stored under, the category a
// name suggests, the icon of a file and how the listing groups files.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// The categories the upload and edit dialogs offer, in their order.
const QStringList& odCategorias();
// Where a file without a category is listed.
inline constexpr const char16_t* kOdCategoriaOutros = u"Outros";

// A size for people: "n B", whole "KB", and "MB"/"GB" with one decimal; halves round up and the
// decimal point is always ".".
QString odTamanho(qint64 bytes);
// The same for a record's "tamanho"; absent or not a number counts as 0.
QString odTamanho(const QJsonValue& tamanho);

// The name a picked file is stored under: the path's last segment with every code point
// outside A-Z, a-z, 0-9, ".", "_" and "-" replaced by one "_".
QString odNomeArquivoBiblioteca(const QString& caminho);

// The category a stored name suggests, from its lower-case extension (the whole name when it
// has no "."): certificates, then the Norvikta installer, then printer drivers, else applications.
QString odCategoriaProvavel(const QString& nome);

enum class OdIconeArquivo { Certificado, Arquivo };
// Only ".pfx" files get the certificate icon.
OdIconeArquivo odIconeArquivo(const QString& nome);

struct OdCategoriaArquivos {
    QString categoria;
    QList<QJsonObject> arquivos;  // in the server's order
};
// One group per category present ("Outros" for files without one), sorted by plain code-unit
// order, not by locale.
QList<OdCategoriaArquivos> odAgruparArquivos(const QJsonArray& arquivos);
