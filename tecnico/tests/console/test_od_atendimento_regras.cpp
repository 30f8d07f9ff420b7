// The attendance page's rules without widgets: the diagnosis, the categories of the actions, the
// banner and plan labels, the parameter line with its masks and the order of its keys.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/pages/ondaro/od_atendimento_regras.h"
#include "desktop/pages/ondaro/od_comum.h"

namespace {

// Parses the JSON text into an object. Malformed text is a non-fatal failure that prints the text,
// and QJsonDocument::object() then gives an empty object, so the case still runs.
QJsonObject objeto(const char* json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

// Same as objeto for arrays. A non-array document fails the expectation and yields an empty array.
QJsonArray lista(const char* json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(doc.isArray()) << json;
    return doc.array();
}

// Converts to std::string so gtest prints both sides of a mismatch as readable text.
std::string s(const QString& t)
{
    return t.toStdString();
}

// Joins with " | " so a whole list compares as one string. An empty list gives "", which is how
// the tables spell "nothing".
std::string s(const QStringList& l)
{
    return l.join(QStringLiteral(" | ")).toStdString();
}

TEST(AtendimentoRegras, Diagnostico)
{
    using E = OdDiagnostico::Estado;
    // With estado nullopt, odDiagnostico must give no diagnosis at all, and titulo, cor, problemas
    // and avisos in that row are never checked.
    struct Caso {
        const char* name;
        const char* sessao;
        std::optional<E> estado;
        const char* titulo;
        QRgb cor;
        const char* problemas;
        const char* avisos;
    };
    // Example from the CRLF case: each line is trimmed before the prefix test. So "  PROBLEMA:
    // disco cheio " counts and yields "disco cheio", and the blank line yields nothing. The title
    // then reads 2. A line such as "ver PROBLEMA: no meio" does not count, because the prefix must
    // start the trimmed line. A failed step adds "name: falhou" only when its output holds no such
    // line. Among the automatic plans, "automatico" must be 1 or true, not "1", and the last one
    // decides the result.
    const Caso casos[] = {
        {"no plans at all", R"({})", std::nullopt, "", 0, "", ""},
        {"only manual plans", R"({"planos": [{"automatico": 0, "status": "ok", "passos": []}]})", std::nullopt, "", 0,
         "", ""},
        {"finished without problems",
         R"({"planos": [{"automatico": 1, "status": "ok", "passos": [{"nome": "Disco", "status": "ok", "saida": "tudo certo"}]}]})",
         E::SemProblemas, "Diagnóstico inicial: nenhum problema encontrado", kOdVerde, "", ""},
        {"problems and warnings, trimmed, CRLF lines",
         "{\"planos\": [{\"automatico\": 1, \"status\": \"concluido_com_falhas\", \"passos\": [{\"nome\": \"Disco\", "
         "\"status\": \"ok\", \"saida\": \"  PROBLEMA:  disco cheio \\r\\nAVISO: 3 atualizações\\r\\n\\r\\nPROBLEMA:sem "
         "antivírus\"}]}]}",
         E::ComProblemas, "Diagnóstico inicial: 2 problema(s) encontrado(s)", kOdVermelho, "disco cheio | sem antivírus",
         "3 atualizações"},
        {"a failed step without a printed problem adds its name",
         R"({"planos": [{"automatico": true, "status": "falhou", "passos": [{"nome": "Rede", "status": "falhou", "saida": "AVISO: lenta"}]}]})",
         E::ComProblemas, "Diagnóstico inicial: 1 problema(s) encontrado(s)", kOdVermelho, "Rede: falhou", "lenta"},
        {"a failed step that mentions the prefix anywhere adds only its lines",
         R"({"planos": [{"automatico": 1, "status": "ok", "passos": [{"nome": "Rede", "status": "falhou", "saida": "ver PROBLEMA: no meio\nPROBLEMA: cabo"}]}]})",
         E::ComProblemas, "Diagnóstico inicial: 1 problema(s) encontrado(s)", kOdVermelho, "cabo", ""},
        {"a failed step without output",
         R"({"planos": [{"automatico": 1, "status": "ok", "passos": [{"nome": "Rede", "status": "falhou"}]}]})",
         E::ComProblemas, "Diagnóstico inicial: 1 problema(s) encontrado(s)", kOdVermelho, "Rede: falhou", ""},
        {"prefixes are case-sensitive",
         R"({"planos": [{"automatico": 1, "status": "ok", "passos": [{"nome": "A", "status": "ok", "saida": "problema: x\nAviso: y"}]}]})",
         E::SemProblemas, "Diagnóstico inicial: nenhum problema encontrado", kOdVerde, "", ""},
        {"still running: problems so far are listed",
         R"({"planos": [{"automatico": 1, "status": "executando", "passos": [{"nome": "A", "status": "ok", "saida": "PROBLEMA: lento"}, {"nome": "B", "status": "executando"}]}]})",
         E::EmAndamento, "Diagnóstico inicial em andamento…", kOdAzulCinza, "lento", ""},
        {"only the last automatic plan counts",
         R"({"planos": [{"automatico": 1, "status": "ok", "passos": [{"nome": "A", "status": "falhou"}]},
                        {"automatico": 0, "status": "falhou", "passos": [{"nome": "B", "status": "falhou"}]},
                        {"automatico": true, "status": "ok", "passos": [{"nome": "C", "status": "ok", "saida": "AVISO: só isto"}]},
                        {"automatico": "1", "status": "falhou", "passos": [{"nome": "D", "status": "falhou"}]}]})",
         E::SemProblemas, "Diagnóstico inicial: nenhum problema encontrado", kOdVerde, "", "só isto"},
        {"each finished status counts as finished",
         R"({"planos": [{"automatico": 1, "status": "expirado", "passos": []}]})", E::SemProblemas,
         "Diagnóstico inicial: nenhum problema encontrado", kOdVerde, "", ""},
        {"a waiting plan is not finished", R"({"planos": [{"automatico": 1, "status": "aguardando"}]})", E::EmAndamento,
         "Diagnóstico inicial em andamento…", kOdAzulCinza, "", ""},
        {"a numeric output is read as text",
         R"({"planos": [{"automatico": 1, "status": "cancelado", "passos": [{"nome": "N", "status": "falhou", "saida": 42}]}]})",
         E::ComProblemas, "Diagnóstico inicial: 1 problema(s) encontrado(s)", kOdVermelho, "N: falhou", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.name);
        const auto d = odDiagnostico(objeto(c.sessao));
        // ASSERT stops the test when presence differs, so *c.estado below is only read when both
        // sides hold a value.
        ASSERT_EQ(d.has_value(), c.estado.has_value());
        if (!d) {
            continue;
        }
        EXPECT_EQ(d->estado, *c.estado);
        EXPECT_EQ(s(d->titulo), c.titulo);
        EXPECT_EQ(d->cor, c.cor);
        EXPECT_EQ(s(d->problemas), c.problemas);
        EXPECT_EQ(s(d->avisos), c.avisos);
    }
}

TEST(AtendimentoRegras, CategoriasDasAcoes)
{
    // Maps each problem type name to its recommended categories. The numeric 7 checks that these
    // are read as text too.
    const QJsonArray tipos = lista(R"([{"nome": "Impressora", "categorias": ["Impressoras", "Rede"]},
                                       {"nome": "Instalação", "categorias": ["Aplicativos", "Geral", "Sem plugin"]},
                                       {"nome": "Numérico", "categorias": [7]}])");
    struct Caso {
        const char* name;
        const char* plugins;
        const char* tipo;
        const char* lista;
        const char* titulos;
    };
    // Example from the first case: type "Impressora" recommends Impressoras and Rede. Those come
    // first in the type's order, and then Geral follows from the plugins' own order. The second
    // Rede plugin adds nothing. A plugin with no "categoria" falls under Geral, which is why Geral
    // is present, and starred, in the second and fourth cases.
    const Caso casos[] = {
        {"recommended first, then plugin order",
         R"([{"categoria": "Geral"}, {"categoria": "Rede"}, {"categoria": "Impressoras"}, {"categoria": "Rede"}])",
         "Impressora", "Impressoras | Rede | Geral", "⭐ Impressoras | ⭐ Rede | Geral"},
        {"a recommended category only plugins without one fill comes in the second pass, still marked",
         R"([{"nome": "x"}, {"categoria": "Aplicativos"}])", "Instalação", "Aplicativos | Geral",
         "⭐ Aplicativos | ⭐ Geral"},
        {"a recommended category no plugin has is left out", R"([{"categoria": "Rede"}])", "Instalação", "Rede", "Rede"},
        {"no matching problem type: plugin order, nothing marked",
         R"([{"categoria": "Rede"}, {}, {"categoria": "Impressoras"}])", "Outro", "Rede | Geral | Impressoras",
         "Rede | Geral | Impressoras"},
        {"categories read as text", R"([{"categoria": 7}])", "Numérico", "7", "⭐ 7"},
        {"no plugins", R"([])", "Impressora", "", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.name);
        // The chosen type name selects which recommendations apply. "Outro" matches no entry, so
        // nothing is recommended.
        const OdCategorias categorias = odCategorias(lista(c.plugins), tipos, QString::fromUtf8(c.tipo));
        EXPECT_EQ(s(categorias.lista), c.lista);
        QStringList titulos;
        for (const QString& categoria : categorias.lista) {
            // odTituloCategoria prefixes "⭐ " only to categories the result marks as recommended.
            titulos << odTituloCategoria(categoria, categorias);
        }
        EXPECT_EQ(s(titulos), c.titulos);
    }
}

TEST(AtendimentoRegras, MarcasDosBotoes)
{
    struct Caso {
        const char* plugin;
        const char* texto;
    };
    // ⚡ appears for automatico 1 or true but not for "1". 🔒 appears for requer_autorizacao true or
    // 1 but not for 0. When both appear, ⚡ comes first.
    const Caso casos[] = {
        {R"({"nome": "Limpar"})", "Limpar"},
        {R"({"nome": "Limpar", "automatico": 1, "requer_autorizacao": true})", "Limpar ⚡ 🔒"},
        {R"({"nome": "Limpar", "automatico": true, "requer_autorizacao": 0})", "Limpar ⚡"},
        {R"({"nome": "Limpar", "automatico": "1", "requer_autorizacao": 1})", "Limpar 🔒"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.plugin);
        EXPECT_EQ(s(odTextoBotaoPlugin(objeto(c.plugin))), c.texto);
    }
}

TEST(AtendimentoRegras, FaixaEStatusDosPlanos)
{
    struct Faixa {
        const char* liberacao;
        QRgb cor;
        const char* texto;
    };
    // Only liberacao is given, so the authorised and denied texts show empty gaps where the other
    // fields would go. An unknown value, the empty one included, is shown as it is in gray.
    const Faixa faixas[] = {
        {"aguardando", kOdLaranja, "⏳ Aguardando o cliente autorizar o atendimento na tela dele…"},
        {"autorizada", kOdVerde, "✔ Autorizado por  em "},
        {"notificado", kOdVerde, "✔ Acesso contínuo – o cliente foi notificado"},
        {"negada", kOdVermelho, "✖ O cliente () não autorizou"},
        {"sem_resposta", kOdVermelho, "✖ Sem resposta do cliente"},
        {"outra coisa", kOdCinza, "outra coisa"},
        {"", kOdCinza, ""},
    };
    for (const Faixa& f : faixas) {
        SCOPED_TRACE(f.liberacao);
        const OdFaixa faixa = odFaixa(QJsonObject{{QStringLiteral("liberacao"), QString::fromUtf8(f.liberacao)}});
        EXPECT_EQ(faixa.cor, f.cor);
        EXPECT_EQ(s(faixa.texto), f.texto);
    }

    struct Status {
        const char* status;
        const char* rotulo;
        QRgb cor;
        bool cancelavel;
    };
    // Only aguardando, entregue and executando can be cancelled. aguardando_autorizacao shares
    // their orange but cannot be cancelled.
    const Status tabela[] = {
        {"aguardando", "na fila", kOdLaranja, true},
        {"aguardando_autorizacao", "aguardando o cliente", kOdLaranja, false},
        {"entregue", "enviado", kOdLaranja, true},
        {"executando", "executando…", kOdLaranja, true},
        {"ok", "concluído", kOdVerde, false},
        {"falhou", "falhou", kOdVermelho, false},
        {"concluido_com_falhas", "concluído com falhas", kOdVermelho, false},
        {"negado", "negado pelo cliente", kOdVermelho, false},
        {"cancelado", "cancelado", kOdLaranja, false},
        {"expirado", "expirado", kOdLaranja, false},
        {"pausado", "pausado", kOdLaranja, false},
    };
    for (const Status& t : tabela) {
        SCOPED_TRACE(t.status);
        const OdStatusPlano p = odStatusPlano(QString::fromUtf8(t.status));
        EXPECT_EQ(s(p.rotulo), t.rotulo);
        EXPECT_EQ(p.cor, t.cor);
        EXPECT_EQ(odPlanoCancelavel(QString::fromUtf8(t.status)), t.cancelavel);
    }

    // Unlike the button mark, odPlanoComRaio accepts only the number 1, and rejects true and "1".
    EXPECT_TRUE(odPlanoComRaio(QJsonValue(1)));
    EXPECT_FALSE(odPlanoComRaio(QJsonValue(true)));
    EXPECT_FALSE(odPlanoComRaio(QJsonValue(QStringLiteral("1"))));
    // The key is plan id × 1000 + step, and a missing step counts as 0. The 5000000000 case shows
    // the product is kept in 64 bits: 5000000000 × 1000 + 999.
    EXPECT_EQ(odChavePasso(QJsonValue(7), QJsonValue(2)), 7002);
    EXPECT_EQ(odChavePasso(QJsonValue(7), QJsonValue()), 7000);
    EXPECT_EQ(odChavePasso(QJsonValue(5000000000LL), QJsonValue(999)), 5000000000999LL);
}

TEST(AtendimentoRegras, LinhaDoPlanoMascaraSegredos)
{
    // Two entries share the name "Certificado". The expected lines show the first one's parameter
    // types applying, with senha masked and arquivo and pasta plain.
    const QJsonArray plugins = lista(R"([{"nome": "Certificado", "definicao": {"parametros": [
        {"nome": "arquivo", "tipo": "arquivo"}, {"nome": "senha", "tipo": "segredo"}, {"nome": "pasta"}]}},
        {"nome": "Certificado", "definicao": {"parametros": [{"nome": "senha"}]}}])");
    // The mask text comes from kOdMascara as UTF-16. The cases only compare against it and never
    // spell it out.
    const QString mascara = QString::fromUtf16(kOdMascara);
    struct Caso {
        const char* name;
        const char* plano;
        QStringList ordem;
        QString linha;
    };
    // The line is solicitado_em · solicitado_por · key=value, …, and a missing field leaves an
    // empty piece. Keys follow the given order first. The keys left over follow the QJsonObject's
    // sorted key order, which is why "arquivo" comes before "extra". A key with no definition
    // entry, or any key of an unknown plugin, is masked even when its value is empty.
    const Caso casos[] = {
        {"a known plugin: only its secrets are masked, in the server's order",
         R"({"plugin_nome": "Certificado", "solicitado_em": "x", "solicitado_por": "Ana",
             "params": {"arquivo": "a.pfx", "pasta": "C:\\", "senha": "hunter2"}})",
         {QStringLiteral("senha"), QStringLiteral("pasta"), QStringLiteral("arquivo")},
         QStringLiteral("x · Ana · senha=") + mascara + QStringLiteral(", pasta=C:\\, arquivo=a.pfx")},
        {"a key the definition lacks is masked, and keys missing from the order come last",
         R"({"plugin_nome": "Certificado", "solicitado_em": "x", "params": {"pasta": "p", "extra": "e", "arquivo": "a"}})",
         {QStringLiteral("pasta")},
         QStringLiteral("x ·  · pasta=p, arquivo=a, extra=") + mascara},
        {"an unknown plugin has every value masked",
         R"({"plugin_nome": "Outro", "solicitado_em": "x", "solicitado_por": "Ana", "params": {"pasta": "p", "senha": ""}})",
         {QStringLiteral("pasta"), QStringLiteral("senha")},
         QStringLiteral("x · Ana · pasta=") + mascara + QStringLiteral(", senha=") + mascara},
        {"empty params end the line after who asked",
         R"({"plugin_nome": "Certificado", "solicitado_em": "x", "solicitado_por": "Ana", "params": {}})", {},
         QStringLiteral("x · Ana")},
        {"no params at all", R"({"plugin_nome": "Outro", "solicitado_por": "Ana"})", {}, QStringLiteral(" · Ana")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s(odLinhaPlano(objeto(c.plano), c.ordem, plugins)), s(c.linha));
    }
}

TEST(AtendimentoRegras, OrdemDosParametros)
{
    struct Caso {
        const char* name;
        const char* texto;
        // One key list per element of "planos", in written order. An element that is not an
        // object, or has no params or empty params, gives an empty list.
        QList<QStringList> ordens;
    };
    // The raw text matters because QJsonObject sorts its keys. Nested "params" and params outside
    // "planos" are ignored. The escaped key decodes to b"ç. A repeated key keeps its first
    // position. Invalid JSON, trailing bytes and a non-object root all give an empty result.
    const Caso casos[] = {
        {"each plan's keys as written",
         R"({"id": 1, "planos": [{"params": {"zeta": "1", "alfa": {"params": {"x": 1}}, "meio": [1, {"a": 2}]}},
                                 {"id": 2}, 5, {"params": {}}, {"params": {"b\"\u00e7": "x", "a": null}}]})",
         {{QStringLiteral("zeta"), QStringLiteral("alfa"), QStringLiteral("meio")}, {}, {}, {},
          {QStringLiteral("b\"ç"), QStringLiteral("a")}}},
        {"params elsewhere do not count", R"({"params": {"a": 1}, "outro": {"planos": [{"params": {"b": 1}}]}})", {}},
        {"a repeated key counts once", R"({"planos": [{"params": {"b": 1, "a": 2, "b": 3}}]})",
         {{QStringLiteral("b"), QStringLiteral("a")}}},
        {"not JSON", R"({"planos": [{"params": {"a": 1}})", {}},
        {"trailing bytes", R"({"planos": [{"params": {"a": 1}}]} x)", {}},
        {"not an object", R"([1, 2])", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odOrdemParams(QByteArray(c.texto)), c.ordens);
    }
    // Nesting deeper than any record is refused rather than followed.
    const QByteArray fundo = QByteArray(R"({"planos": [{"params": {"a": )") + QByteArray(100000, '[')
        + QByteArray(100000, ']') + "}}]}";
    EXPECT_TRUE(odOrdemParams(fundo).isEmpty());
}

} // namespace
