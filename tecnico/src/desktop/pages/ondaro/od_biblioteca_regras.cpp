/*
 * Turns the library's raw data into what the page shows and stores: byte counts into readable
 * sizes, picked paths into stored names, names into a suggested category and an icon, and the flat
 * file array into category groups. The functions are pure and independent of each other. Only
 * odAgruparArquivos reads whole records, and the JSON overload of odTamanho clamps its value
 * before passing it to the integer one.
 */
#include "desktop/pages/ondaro/od_biblioteca_regras.h"

#include <QDir>
#include <QMap>

#include <algorithm>
#include <cmath>

#include "desktop/pages/ondaro/od_valor.h"

const QStringList& odCategorias()
{
    // A function-local static, so the list is built on the first call only and the returned
    // reference stays valid for the program's life.
    static const QStringList categorias {
        QStringLiteral("Drivers de impressora"),
        QStringLiteral("Aplicativos"),
        QStringLiteral("Norvikta"),
        QStringLiteral("Utilitários"),
        QStringLiteral("Certificados"),
        QStringLiteral("Outros"),
    };
    return categorias;
}

namespace {

// Rounded half up at that many decimals; QString::number alone rounds 2.5 to "2".
QString arredondado(double valor, int casas)
{
    const double escala = std::pow(10.0, casas);
    // Worked: 2.25 at one decimal gives floor(22.5 + 0.5) / 10 = 2.3, shown as "2.3"; 2.5 at no
    // decimals gives floor(3.0) = 3, shown as "3".
    return QString::number(std::floor(valor * escala + 0.5) / escala, 'f', casas);
}

}  // namespace

QString odTamanho(qint64 n)
{
    constexpr double kKB = 1024.0;
    constexpr double kMB = 1048576.0;
    constexpr double kGB = 1073741824.0;
    const auto x = static_cast<double>(n);
    // Worked: 1536 bytes is 1.5 KB, which rounds half up to "2 KB"; 1572864 bytes gives "1.5 MB";
    // 1023 gives "1023 B". A negative count fails every test and reaches the byte branch, as "-5
    // B".
    if (x >= kGB) {
        return arredondado(x / kGB, 1) + QStringLiteral(" GB");
    }
    if (x >= kMB) {
        return arredondado(x / kMB, 1) + QStringLiteral(" MB");
    }
    if (x >= kKB) {
        return arredondado(x / kKB, 0) + QStringLiteral(" KB");
    }
    return QString::number(n) + QStringLiteral(" B");
}

QString odTamanho(const QJsonValue& tamanho)
{
    // Clamped, so an absurd number cannot overflow the conversion.
    const double bytes = tamanho.isDouble() ? std::clamp(tamanho.toDouble(), -9.0e18, 9.0e18) : 0.0;
    return odTamanho(static_cast<qint64>(bytes));
}

QString odNomeArquivoBiblioteca(const QString& caminho)
{
    // Backslashes become "/" first, so a Windows path splits the same way as a Unix one.
    const QString normal = QDir::fromNativeSeparators(caminho);
    // lastIndexOf gives -1 when there is no "/", so the +1 keeps the whole string; a path ending
    // in "/" gives an empty name.
    const QString ultimo = normal.mid(normal.lastIndexOf(u'/') + 1);
    QString nome;
    nome.reserve(ultimo.size());
    // By code point: a character outside the BMP is one "_", not two.
    for (const char32_t c : QStringView(ultimo).toUcs4()) {
        const bool permitido = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')
            || c == U'.' || c == U'_' || c == U'-';
        // The char16_t cast is reached only for ASCII code points, so it never truncates. For
        // example, "relatório.exe" becomes "relat_rio.exe".
        nome += permitido ? QChar(static_cast<char16_t>(c)) : QChar(u'_');
    }
    return nome;
}

QString odCategoriaProvavel(const QString& nome)
{
    const QString minusculo = nome.toLower();
    // The order of the tests decides ties: "norvikta.pfx" is a certificate, "norvikta.zip" is
    // Norvikta, and "SETUP.ZIP" is a printer driver.
    const QString extensao = minusculo.mid(minusculo.lastIndexOf(u'.') + 1);
    if (extensao == u"pfx" || extensao == u"p12") {
        return QStringLiteral("Certificados");
    }
    if (minusculo.contains(u"norvikta")) {
        return QStringLiteral("Norvikta");
    }
    if (extensao == u"inf" || extensao == u"zip") {
        return QStringLiteral("Drivers de impressora");
    }
    return QStringLiteral("Aplicativos");
}

OdIconeArquivo odIconeArquivo(const QString& nome)
{
    // The match ignores case, so "A.PFX" matches, but ".p12" does not.
    return nome.toLower().endsWith(u".pfx") ? OdIconeArquivo::Certificado : OdIconeArquivo::Arquivo;
}

QList<OdCategoriaArquivos> odAgruparArquivos(const QJsonArray& arquivos)
{
    // QMap orders its keys with QString::operator<, by code unit.
    QMap<QString, QList<QJsonObject>> porCategoria;
    for (const QJsonValue& valor : arquivos) {
        // An element that is not an object becomes an empty QJsonObject and is grouped like any
        // other record.
        const QJsonObject arquivo = valor.toObject();
        QString categoria = odTexto(arquivo.value(QStringLiteral("categoria")));
        if (categoria.isEmpty()) {
            categoria = QString::fromUtf16(kOdCategoriaOutros);
        }
        // operator[] creates a category's list the first time it is seen; append keeps the
        // server's order within each category.
        porCategoria[categoria].append(arquivo);
    }
    QList<OdCategoriaArquivos> grupos;
    // The map yields its keys in order, so "Aplicativos" comes before "Certificados", and any name
    // starting with an accented capital sorts after every plain ASCII one.
    for (auto it = porCategoria.cbegin(); it != porCategoria.cend(); ++it) {
        grupos.append({it.key(), it.value()});
    }
    return grupos;
}
