/*
 * Turns an attendance reply that is already parsed into QJsonObject into what the attendance page
 * shows. That covers whether the attendance is open or released, the authorization banner, a
 * diagnosis summary built from the automatic plan's step outputs, the ordered plugin categories,
 * plan status tags and a one-line parameter summary for each plan. QJsonObject returns its keys
 * sorted, so odOrdemParams rereads the raw reply text with the Leitor cursor to recover each
 * plan's parameter order, and odLinhaPlano takes that order as `ordem`. Leitor keeps one position
 * and one nesting depth, shared across its recursive calls. Each reading method starts at its
 * construct and leaves the position just past it.
 */
#include "desktop/pages/ondaro/od_atendimento_regras.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <functional>

#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_valor.h"

namespace {

QString texto(const QJsonObject& o, const char* chave)
{
    return odTexto(o.value(QLatin1String(chave)));
}

// A missing key and an explicit JSON null are treated alike.
bool ausente(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined();
}

// Walks a JSON text without building values, for what QJsonObject forgets: the order of keys.
// Nesting is bounded, since the text comes from the server.
class Leitor final {
public:
    // Holds a reference, not a copy, so the bytes must outlive the Leitor, as the caller's
    // argument does in odOrdemParams.
    explicit Leitor(const QByteArray& texto) : m_t(texto) {}

    // Skips whitespace and only peeks at the next byte without consuming it, so callers advance
    // m_i themselves on a match. Returns false at the end of the text.
    bool proximo(char c)
    {
        espacos();
        return m_i < m_t.size() && m_t.at(m_i) == c;
    }

    // True only when nothing but whitespace remains, which lets odOrdemParams reject text that
    // trails the top object.
    bool noFim()
    {
        espacos();
        return m_i == m_t.size();
    }

    // At an object: `aoValor` gets each key and must read its value.
    bool objeto(const std::function<bool(const QString&)>& aoValor)
    {
        return bloco('{', '}', [&] {
            QString chave;
            // A key must be a string followed by a colon; texto leaves m_i just past the closing
            // quote.
            if (!proximo('"') || !texto(&chave) || !proximo(':')) {
                return false;
            }
            // Consumes the colon that proximo only peeked at, so the callback starts at the value.
            ++m_i;
            return aoValor(chave);
        });
    }

    // At a list: `aoItem` must read each element.
    bool lista(const std::function<bool()>& aoItem) { return bloco('[', ']', aoItem); }

    // Skips one value of any kind, recursing into objects and lists so their depth counts toward
    // kFundoMaximo. Returns false on malformed or truncated text.
    bool pular()
    {
        espacos();
        if (m_i >= m_t.size()) {
            return false;
        }
        switch (m_t.at(m_i)) {
        case '{':
            return objeto([this](const QString&) { return pular(); });
        case '[':
            return lista([this] { return pular(); });
        case '"':
            return texto(nullptr);
        default:
            break;
        }
        // Numbers, true, false and null are taken as a run of bytes up to a delimiter, without
        // checking their spelling. An empty run fails, such as a ',' where a value should be.
        const qsizetype inicio = m_i;
        while (m_i < m_t.size() && !QByteArrayView(",]} \t\r\n").contains(m_t.at(m_i))) {
            ++m_i;
        }
        return m_i > inicio;
    }

private:
    // Past this depth bloco fails, which bounds the recursion of pular on deeply nested text.
    static constexpr int kFundoMaximo = 256;

    // The entries between `abre` and `fecha`, separated by commas, each read by `entrada`.
    bool bloco(char abre, char fecha, const std::function<bool()>& entrada)
    {
        // Depth is not rolled back on failure because any failure aborts the whole read.
        if (!proximo(abre) || ++m_fundo > kFundoMaximo) {
            return false;
        }
        ++m_i;
        // An empty block such as {} or [] closes at once without calling `entrada` and restores
        // the depth.
        if (proximo(fecha)) {
            ++m_i;
            --m_fundo;
            return true;
        }
        for (;;) {
            if (!entrada()) {
                return false;
            }
            // A comma must be followed by another entry, so [1,] fails when pular meets ']' with
            // an empty run.
            if (proximo(',')) {
                ++m_i;
                continue;
            }
            if (proximo(fecha)) {
                ++m_i;
                --m_fundo;
                return true;
            }
            // Anything other than a comma or the closing byte after an entry fails the block.
            return false;
        }
    }

    void espacos()
    {
        while (m_i < m_t.size() && QByteArrayView(" \t\r\n").contains(m_t.at(m_i))) {
            ++m_i;
        }
    }

    // At a '"': the text up to its closing quote, decoded when asked for.
    bool texto(QString* saida)
    {
        // Steps over each backslash together with the byte after it, so an escaped quote does not
        // end the string.
        qsizetype j = m_i + 1;
        while (j < m_t.size() && m_t.at(j) != '"') {
            j += m_t.at(j) == '\\' ? 2 : 1;
        }
        // An unterminated string fails.
        if (j >= m_t.size()) {
            return false;
        }
        if (saida) {
            // Escape decoding is left to QJsonDocument by wrapping the raw quoted slice in
            // brackets. For example, the bytes "x\"y" become ["x\"y"] and decode to x"y; an
            // invalid escape makes the parse fail.
            const QJsonDocument doc = QJsonDocument::fromJson('[' + m_t.mid(m_i, j - m_i + 1) + ']');
            if (!doc.isArray() || !doc.array().at(0).isString()) {
                return false;
            }
            *saida = doc.array().at(0).toString();
        }
        m_i = j + 1;
        return true;
    }

    // m_i is the read position and m_fundo the current nesting depth.
    const QByteArray& m_t;
    qsizetype m_i = 0;
    int m_fundo = 0;
};

} // namespace

bool odAberto(const std::optional<QJsonObject>& sessao)
{
    return sessao && sessao->value(QStringLiteral("status")).toString() == QLatin1String("em_andamento");
}

bool odLiberado(const std::optional<QJsonObject>& sessao)
{
    if (!sessao) {
        return false;
    }
    const QString liberacao = sessao->value(QStringLiteral("liberacao")).toString();
    return liberacao == QLatin1String("autorizada") || liberacao == QLatin1String("notificado");
}

// Each known value of liberacao picks a colour and a fixed text, and "autorizada" and "negada"
// also name who answered. Any other value is shown as it is, in grey.
OdFaixa odFaixa(const QJsonObject& sessao)
{
    const QString liberacao = texto(sessao, "liberacao");
    if (liberacao == QLatin1String("aguardando")) {
        return {kOdLaranja, QStringLiteral("⏳ Aguardando o cliente autorizar o atendimento na tela dele…")};
    }
    if (liberacao == QLatin1String("autorizada")) {
        return {kOdVerde, QStringLiteral("✔ Autorizado por ") + texto(sessao, "liberado_por") + QStringLiteral(" em ")
                              + odData(sessao.value(QStringLiteral("liberado_em")))};
    }
    if (liberacao == QLatin1String("notificado")) {
        return {kOdVerde, QStringLiteral("✔ Acesso contínuo – o cliente foi notificado")};
    }
    if (liberacao == QLatin1String("negada")) {
        return {kOdVermelho,
                QStringLiteral("✖ O cliente (") + texto(sessao, "liberado_por") + QStringLiteral(") não autorizou")};
    }
    if (liberacao == QLatin1String("sem_resposta")) {
        return {kOdVermelho, QStringLiteral("✖ Sem resposta do cliente")};
    }
    return {kOdCinza, liberacao};
}

std::optional<OdDiagnostico> odDiagnostico(const QJsonObject& sessao)
{
    std::optional<QJsonObject> plano;
    // Keeps the last plan whose automatico is true by odSim, so if two plans are automatic, the
    // later one in the array is summarized.
    for (const QJsonValue& p : sessao.value(QStringLiteral("planos")).toArray()) {
        if (odSim(p.toObject().value(QStringLiteral("automatico")))) {
            plano = p.toObject();
        }
    }
    if (!plano) {
        return std::nullopt;
    }
    // Statuses after which the plan is finished. Any other status, including an unknown one, keeps
    // the summary in progress.
    static const QSet<QString> kFinais{QStringLiteral("ok"), QStringLiteral("falhou"),
                                       QStringLiteral("concluido_com_falhas"), QStringLiteral("cancelado"),
                                       QStringLiteral("expirado")};
    const bool terminado = kFinais.contains(texto(*plano, "status"));

    QStringList problemas;
    QStringList avisos;
    for (const QJsonValue& p : plano->value(QStringLiteral("passos")).toArray()) {
        const QJsonObject passo = p.toObject();
        const QString saida = texto(passo, "saida");
        // Each trimmed line that starts with a marker contributes the rest of the line. For
        // example, "  PROBLEMA:  disco cheio" yields "disco cheio", because mid(9) skips the
        // nine-character marker.
        for (const QString& bruta : saida.split(QLatin1Char('\n'))) {
            const QString linha = bruta.trimmed();
            if (linha.startsWith(QLatin1String("PROBLEMA:"))) {
                problemas << linha.mid(9).trimmed();
            } else if (linha.startsWith(QLatin1String("AVISO:"))) {
                avisos << linha.mid(6).trimmed();
            }
        }
        // A failed step whose output holds no PROBLEMA: text is still counted once, as "nome:
        // falhou".
        if (texto(passo, "status") == QLatin1String("falhou") && !saida.contains(QLatin1String("PROBLEMA:"))) {
            problemas << texto(passo, "nome") + QStringLiteral(": falhou");
        }
    }

    // Starts with the in-progress look, and the lists collected so far are carried even while the
    // plan runs.
    OdDiagnostico d{OdDiagnostico::Estado::EmAndamento, QStringLiteral("Diagnóstico inicial em andamento…"),
                    kOdAzulCinza, QStringLiteral("hourglass"), problemas, avisos};
    // Only a finished plan changes the look. With problems it turns red and counts them, so two
    // problems give "Diagnóstico inicial: 2 problema(s) encontrado(s)"; without problems it turns
    // green.
    if (terminado && !problemas.isEmpty()) {
        d.estado = OdDiagnostico::Estado::ComProblemas;
        d.titulo = QStringLiteral("Diagnóstico inicial: ") + QString::number(problemas.size())
            + QStringLiteral(" problema(s) encontrado(s)");
        d.cor = kOdVermelho;
        d.icone = QStringLiteral("warning");
    } else if (terminado) {
        d.estado = OdDiagnostico::Estado::SemProblemas;
        d.titulo = QStringLiteral("Diagnóstico inicial: nenhum problema encontrado");
        d.cor = kOdVerde;
        d.icone = QStringLiteral("check_circle");
    }
    return d;
}

QString odCategoriaPlugin(const QJsonObject& plugin)
{
    const QJsonValue categoria = plugin.value(QStringLiteral("categoria"));
    return ausente(categoria) ? QStringLiteral("Geral") : odTexto(categoria);
}

OdCategorias odCategorias(const QJsonArray& plugins, const QJsonArray& tipos, const QString& tipoProblema)
{
    OdCategorias c;
    // Only the first type whose nome matches tipoProblema supplies the recommendations, in that
    // type's own order.
    for (const QJsonValue& t : tipos) {
        if (texto(t.toObject(), "nome") == tipoProblema) {
            for (const QJsonValue& categoria : t.toObject().value(QStringLiteral("categorias")).toArray()) {
                c.recomendadas << odTexto(categoria);
            }
            break;
        }
    }
    // First the recommended categories that some plugin names itself, then every other one in
    // plugin order.
    for (const QString& recomendada : std::as_const(c.recomendadas)) {
        // Plugins without a category never match here, so "Geral" comes first only if some plugin
        // names it explicitly. A recommendation with no plugin stays in recomendadas but not in
        // lista.
        const bool temPlugin = std::any_of(plugins.begin(), plugins.end(), [&](const QJsonValue& p) {
            const QJsonValue categoria = p.toObject().value(QStringLiteral("categoria"));
            return !ausente(categoria) && odTexto(categoria) == recomendada;
        });
        // The contains check drops a category that is recommended twice.
        if (temPlugin && !c.lista.contains(recomendada)) {
            c.lista << recomendada;
        }
    }
    // Every other category follows in the order plugins first mention it, with "Geral" standing
    // for plugins that have none.
    for (const QJsonValue& p : plugins) {
        const QString categoria = odCategoriaPlugin(p.toObject());
        if (!c.lista.contains(categoria)) {
            c.lista << categoria;
        }
    }
    return c;
}

QString odTituloCategoria(const QString& categoria, const OdCategorias& categorias)
{
    return categorias.recomendadas.contains(categoria) ? QStringLiteral("⭐ ") + categoria : categoria;
}

QString odTextoBotaoPlugin(const QJsonObject& plugin)
{
    QString t = texto(plugin, "nome");
    if (odSim(plugin.value(QStringLiteral("automatico")))) {
        t += QStringLiteral(" ⚡");
    }
    if (odSim(plugin.value(QStringLiteral("requer_autorizacao")))) {
        t += QStringLiteral(" 🔒");
    }
    return t;
}

OdStatusPlano odStatusPlano(const QString& status)
{
    struct Linha {
        const char* status;
        const char16_t* rotulo;
        QRgb cor;
    };
    // Looked up linearly, and the first exact match wins.
    static constexpr Linha kTabela[] = {
        {"aguardando", u"na fila", kOdLaranja},
        {"aguardando_autorizacao", u"aguardando o cliente", kOdLaranja},
        {"entregue", u"enviado", kOdLaranja},
        {"executando", u"executando…", kOdLaranja},
        {"ok", u"concluído", kOdVerde},
        {"falhou", u"falhou", kOdVermelho},
        {"concluido_com_falhas", u"concluído com falhas", kOdVermelho},
        {"negado", u"negado pelo cliente", kOdVermelho},
        {"cancelado", u"cancelado", kOdLaranja},
        {"expirado", u"expirado", kOdLaranja},
    };
    for (const Linha& l : kTabela) {
        if (status == QLatin1String(l.status)) {
            return {QString::fromUtf16(l.rotulo), l.cor};
        }
    }
    // An unlisted status shows its raw text in orange.
    return {status, kOdLaranja};
}

bool odPlanoCancelavel(const QString& status)
{
    return status == QLatin1String("aguardando") || status == QLatin1String("entregue")
        || status == QLatin1String("executando");
}

bool odPlanoComRaio(const QJsonValue& automatico)
{
    // A boolean true, the string "1" or the number 2 does not count.
    return automatico.isDouble() && automatico.toDouble() == 1.0;
}

qint64 odChavePasso(const QJsonValue& planoId, const QJsonValue& indice)
{
    // Packs the plan id and step index into one key, so plan 7, step 3 gives 7003. A missing or
    // unreadable value counts as 0, and keys stay distinct only while indexes are below 1000.
    return odInteiro(planoId).value_or(0) * 1000 + odInteiro(indice).value_or(0);
}

QString odLinhaPlano(const QJsonObject& plano, const QStringList& ordem, const QJsonArray& plugins)
{
    QString linha = odData(plano.value(QStringLiteral("solicitado_em"))) + QStringLiteral(" · ")
        + texto(plano, "solicitado_por");
    const QJsonObject params = plano.value(QStringLiteral("params")).toObject();
    // With no parameters the line is just the date and the requester, with no trailing separator.
    if (params.isEmpty()) {
        return linha;
    }
    QStringList chaves;
    // Keys from `ordem` come first, skipping those the plan lacks and any repeats. The remaining
    // keys follow in QJsonObject's sorted order.
    for (const QString& chave : ordem) {
        if (params.contains(chave) && !chaves.contains(chave)) {
            chaves << chave;
        }
    }
    for (const QString& chave : params.keys()) {
        if (!chaves.contains(chave)) {
            chaves << chave;
        }
    }

    const QString nomePlano = texto(plano, "plugin_nome");
    // The first plugin whose nome equals plugin_nome supplies the parameter definitions.
    const auto plugin = std::find_if(plugins.begin(), plugins.end(),
                                     [&](const QJsonValue& p) { return texto(p.toObject(), "nome") == nomePlano; });
    const QJsonArray definicoes = plugin == plugins.end()
        ? QJsonArray()
        : plugin->toObject().value(QStringLiteral("definicao")).toObject().value(QStringLiteral("parametros")).toArray();
    // A value is shown in clear only if the first definition with that name exists and its tipo is
    // not "segredo".
    const auto aberto = [&](const QString& chave) {
        for (const QJsonValue& d : definicoes) {
            if (texto(d.toObject(), "nome") == chave) {
                return texto(d.toObject(), "tipo") != QLatin1String("segredo");
            }
        }
        return false;  // no definition to say it is not a secret
    };

    QStringList partes;
    for (const QString& chave : std::as_const(chaves)) {
        // For example, params porta=9100 and senha, where senha is a "segredo", give "porta=9100,
        // senha=" followed by the mask.
        partes << chave + QLatin1Char('=')
                + (aberto(chave) ? odTexto(params.value(chave)) : QString::fromUtf16(kOdMascara));
    }
    return linha + QStringLiteral(" · ") + partes.join(QStringLiteral(", "));
}

// Descends only into the top-level "planos" list and, within each plan object, only into "params".
// Everything else is passed over by pular, which still checks its shape.
QList<QStringList> odOrdemParams(const QByteArray& sessao)
{
    Leitor l(sessao);
    QList<QStringList> ordens;
    const auto plano = [&] {
        QStringList chaves;
        const auto campo = [&](const QString& chave) {
            // A second "params" object in the same plan replaces the keys gathered from the first.
            if (chave != QLatin1String("params") || !l.proximo('{')) {
                return l.pular();
            }
            chaves.clear();
            return l.objeto([&](const QString& parametro) {
                if (!chaves.contains(parametro)) {
                    chaves << parametro;
                }
                return l.pular();
            });
        };
        // An element of "planos" that is not an object is skipped but still gets an entry, so
        // ordens stays index-aligned with "planos".
        const bool ok = l.proximo('{') ? l.objeto(campo) : l.pular();
        ordens << chaves;
        return ok;
    };
    const bool ok = l.objeto([&](const QString& chave) {
        if (chave != QLatin1String("planos") || !l.proximo('[')) {
            return l.pular();
        }
        // A repeated "planos" key restarts the list, so only the last one's plans are returned.
        ordens.clear();
        return l.lista(plano);
    });
    // Any malformed piece, or text after the top object, discards everything; a truncated reply,
    // for example, gives an empty list.
    if (!ok || !l.noFim()) {
        return {};
    }
    return ordens;
}
