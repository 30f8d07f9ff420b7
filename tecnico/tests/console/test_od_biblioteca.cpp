// The file library: its pure rules, then the page offscreen against the fake.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "console_fixture.h"
#include "desktop/pages/ondaro/od_biblioteca.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "qt_printers.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using console::botao;
using console::ConsoleFixture;
using console::textosVisiveis;
using fake_suporte::CorpoFalha;
using fake_suporte::FalhaRota;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// --- pure rules ----------------------------------------------------------------------------

TEST(OdBibliotecaRegras, PickedNamesKeepOnlySafeCharactersOnePerCodePoint)
{
    struct Case {
        const char* name;
        QString caminho;
        QString nome;
    };
    // Only the last path segment is kept. Each code point outside letters A–Z and a–z, digits,
    // '.', '_' and '-' becomes one '_'. So "Relatório Março (2).PFX" turns ó, the spaces, ç, '('
    // and ')' into '_', and the emoji, a surrogate pair, becomes a single '_'.
    const Case cases[] = {
        {"accents, spaces and brackets", QStringLiteral("Relatório Março (2).PFX"),
            QStringLiteral("Relat_rio_Mar_o__2_.PFX")},
        {"a space", QStringLiteral("meu arquivo.txt"), QStringLiteral("meu_arquivo.txt")},
        {"accented letters", QStringLiteral("ação-é.exe"), QStringLiteral("a__o-_.exe")},
        {"an emoji is one code point", QStringLiteral("foto😀.png"), QStringLiteral("foto_.png")},
        {"a path keeps its last segment", QStringLiteral("/home/tec/Área de trabalho/Driver HP_1.2.zip"),
            QStringLiteral("Driver_HP_1.2.zip")},
        {"allowed characters stay", QStringLiteral("C:/x/Az09._-.msi"), QStringLiteral("Az09._-.msi")},
        // Nor does a placeholder reach the texts the name is shown in.
        {"a percent sign", QStringLiteral("preço %2 %1.pdf"), QStringLiteral("pre_o__2__1.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odNomeArquivoBiblioteca(c.caminho), c.nome);
    }
}

TEST(OdBibliotecaRegras, TheCategoryComesFromTheExtensionThenTheName)
{
    struct Case {
        const char* nome;
        const char* categoria;
    };
    // The extension is checked first and without regard to case, so .PFX and .p12 are certificates
    // even when the name contains the category word. Next comes the name test, in any case. Then
    // zip and inf mean drivers, and everything else falls to Aplicativos. Only the last extension
    // counts, so "arquivo.pfx.zip" is a driver.
    const Case cases[] = {
        {"Relat_rio_Mar_o__2_.PFX", "Certificados"},
        {"empresa.p12", "Certificados"},
        {"norvikta.pfx", "Certificados"},  // certificates first
        {"Instalador_Norvikta_2024.exe", "Norvikta"},
        {"NORVIKTA-drivers.zip", "Norvikta"},  // before drivers
        {"driver.zip", "Drivers de impressora"},
        {"printer.INF", "Drivers de impressora"},
        {"tool.msi", "Aplicativos"},
        {"semponto", "Aplicativos"},
        {"pfx", "Certificados"},  // no dot: the whole name is the extension
        {"arquivo.pfx.zip", "Drivers de impressora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(odCategoriaProvavel(QString::fromUtf8(c.nome)), QString::fromUtf8(c.categoria));
    }
}

TEST(OdBibliotecaRegras, OnlyPfxFilesGetTheCertificateIcon)
{
    // The icon checks only the last extension, pfx in any case. A .p12 file is filed under
    // Certificados but keeps the plain icon.
    EXPECT_EQ(odIconeArquivo(QStringLiteral("a.pfx")), OdIconeArquivo::Certificado);
    EXPECT_EQ(odIconeArquivo(QStringLiteral("A.PFX")), OdIconeArquivo::Certificado);
    EXPECT_EQ(odIconeArquivo(QStringLiteral("a.p12")), OdIconeArquivo::Arquivo);
    EXPECT_EQ(odIconeArquivo(QStringLiteral("pfx")), OdIconeArquivo::Arquivo);
    EXPECT_EQ(odIconeArquivo(QStringLiteral("a.pfx.zip")), OdIconeArquivo::Arquivo);
}

TEST(OdBibliotecaRegras, SizesRoundHalvesUpWithAPointWhateverTheLocale)
{
    // The default locale is saved and then switched to Brazilian Portuguese, whose decimal comma
    // the expected "1.3 MB" must not show. It is restored at the end.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    struct Case {
        qint64 bytes;
        const char* texto;
    };
    // KB values round half up to whole numbers: 1536 → 1.5 → "2 KB" and 2560 → 2.5 → "3 KB".
    // 1048575 is still under 1 MiB, so it stays "1024 KB" rather than becoming MB. MB and GB keep
    // one decimal: 1310720 / 1048576 = 1.25 → "1.3 MB".
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "3 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1310720, "1.3 MB"},  // 1.25
        {1073741824, "1.0 GB"},
        {1610612736, "1.5 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(odTamanho(c.bytes), QString::fromUtf8(c.texto));
    }
    // The QJsonValue overload takes only numbers. An absent value or a numeric string gives "0 B".
    EXPECT_EQ(odTamanho(QJsonValue()), QStringLiteral("0 B")) << "absent";
    EXPECT_EQ(odTamanho(QJsonValue(QStringLiteral("2048"))), QStringLiteral("0 B")) << "not a number";
    EXPECT_EQ(odTamanho(QJsonValue(2560)), QStringLiteral("3 KB"));
    QLocale::setDefault(antes);
}

TEST(OdBibliotecaRegras, FilesAreGroupedByCategoryInCodeUnitOrderKeepingTheServersOrder)
{
    auto arquivo = [](const char* nome, std::optional<const char*> categoria) {
        QJsonObject a {{QStringLiteral("nome"), QString::fromUtf8(nome)}};
        if (categoria) {
            a.insert(QStringLiteral("categoria"), QString::fromUtf8(*categoria));
        }
        return a;
    };
    // "sem" has no category and lands in "Outros" ahead of the file that names Outros, following
    // its place in the input. Within "Utilitários", u2 stays ahead of u1.
    const QJsonArray lista {arquivo("u2", "Utilitários"), arquivo("sem", std::nullopt), arquivo("a1", "Aplicativos"),
        arquivo("u1", "Utilitários"), arquivo("minusculo", "aplicativos"), arquivo("acento", "Ágil"),
        arquivo("outros", "Outros")};
    const auto grupos = odAgruparArquivos(lista);
    QStringList categorias;
    for (const auto& g : grupos) {
        categorias << g.categoria;
    }
    // Locale order would put "Ágil" and "aplicativos" beside "Aplicativos".
    EXPECT_EQ(categorias,
        (QStringList {QStringLiteral("Aplicativos"), QStringLiteral("Outros"), QStringLiteral("Utilitários"),
            QStringLiteral("aplicativos"), QStringLiteral("Ágil")}));
    // Index 1 is "Outros" and index 2 is "Utilitários", going by the order checked just above.
    ASSERT_EQ(grupos.size(), 5);
    ASSERT_EQ(grupos[1].arquivos.size(), 2);
    EXPECT_EQ(grupos[1].arquivos[0].value(QStringLiteral("nome")).toString(), QStringLiteral("sem"));
    EXPECT_EQ(grupos[1].arquivos[1].value(QStringLiteral("nome")).toString(), QStringLiteral("outros"));
    ASSERT_EQ(grupos[2].arquivos.size(), 2);
    EXPECT_EQ(grupos[2].arquivos[0].value(QStringLiteral("nome")).toString(), QStringLiteral("u2"));
    EXPECT_EQ(grupos[2].arquivos[1].value(QStringLiteral("nome")).toString(), QStringLiteral("u1"));
    EXPECT_TRUE(odAgruparArquivos({}).isEmpty());
}

// --- the page ------------------------------------------------------------------------------

// Answers at once with a prepared path, or nothing.
class SeletorTeste final : public OdSeletorArquivo {
public:
    // Counts calls and records the title it was given, then answers with the prepared path. An
    // empty resposta stands for nothing picked.
    QCoro::Task<std::optional<QString>> escolher(QWidget*, QString t) override
    {
        ++chamadas;
        titulo = t;
        // A copy: QCoro moves from a returned lvalue.
        co_return std::optional<QString>(resposta);
    }

    std::optional<QString> resposta;
    int chamadas = 0;
    QString titulo;
};

class Biblioteca : public ConsoleFixture {
protected:
    // Each page gets a fresh picker, and the test then sets seletor->resposta. The helper waits
    // until the first load has finished and the pending widgets are shown, so callers can inspect
    // the list at once.
    OdBibliotecaPage* abrir(const char* usuario = console::kAdmin, const char* senha = console::kSenhaAdmin)
    {
        entrar(usuario, senha);
        seletor = std::make_shared<SeletorTeste>();
        auto* pagina = new OdBibliotecaPage(*api, nullptr, seletor);
        host->setConteudo(pagina);
        EXPECT_TRUE(spinUntil([&] { return !pagina->carregando(); }));
        console::mostrarPendentes();
        return pagina;
    }

    // The row of the file with that name, or null.
    static QWidget* linha(const QWidget* pagina, const QString& nome)
    {
        console::mostrarPendentes();
        for (auto* l : pagina->findChildren<QWidget*>(QStringLiteral("odArquivo"))) {
            const auto* titulo = l->findChild<QLabel*>(QStringLiteral("odArquivoNome"));
            if (l->isVisible() && titulo && titulo->text() == nome) {
                return l;
            }
        }
        return nullptr;
    }

    // A row's small line.
    static QString detalhe(const QWidget* l)
    {
        // Assumes the row has its detail label, and dereferences it without a check.
        return l->findChild<QLabel*>(QStringLiteral("odArquivoDetalhe"))->text();
    }

    // The title of the card that holds a row.
    static QString cartaoDe(const QWidget* l)
    {
        // Climbs the parents to the enclosing OdCartao. Its first QLabel is taken as the card's
        // title.
        for (const QWidget* w = l; w; w = w->parentWidget()) {
            if (qobject_cast<const OdCartao*>(w)) {
                return w->findChildren<QLabel*>().value(0)->text();
            }
        }
        return {};
    }

    // Titles of the visible cards, in findChildren order, which the tests compare as the display
    // order.
    static QStringList cartoes(const QWidget* pagina)
    {
        console::mostrarPendentes();
        QStringList titulos;
        for (auto* c : pagina->findChildren<OdCartao*>()) {
            if (c->isVisible()) {
                titulos << c->findChildren<QLabel*>().value(0)->text();
            }
        }
        return titulos;
    }

    // Empty when no upload is in progress, because the label is then hidden or absent.
    static QString enviando(const QWidget* pagina)
    {
        console::mostrarPendentes();
        const auto* l = pagina->findChild<QLabel*>(QStringLiteral("odEnviando"));
        return l && l->isVisible() ? l->text() : QString();
    }

    void clicar(QAbstractButton* b)
    {
        // A failed ASSERT here returns only from this helper. The click is skipped, and the
        // calling test goes on.
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // A file on disk for the picker.
    QString criarArquivo(const QString& nome, const QByteArray& bytes)
    {
        // The file is written under the fixture's caminho(). The full path returned is what the
        // picker hands back.
        QFile f(caminho(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Replaces the body of GET /api/arquivos with this JSON. As AnOlderLoad… shows, an injected
    // fault answers one matching request and the following ones reach the fake's real list.
    void listarComo(const char* json)
    {
        FalhaRota f;
        f.metodo = "GET";
        f.prefixo = "/api/arquivos";
        f.corpo = CorpoFalha::Json;
        f.texto = json;
        fake->injetarFalha(f);
    }

    std::shared_ptr<SeletorTeste> seletor;
};

TEST_F(Biblioteca, AdministratorsManageFilesAndTechniciansOnlySeeTheList)
{
    fake->adicionarArquivo("driver.zip", "abc", "Drivers de impressora", "HP");
    for (const auto& c : console::kPapeis) {
        SCOPED_TRACE(c.name);
        OdBibliotecaPage* pagina = abrir(c.usuario, c.senha);
        const QStringList textos = textosVisiveis(pagina);
        EXPECT_TRUE(textos.contains(QStringLiteral("Biblioteca")));
        EXPECT_TRUE(textos.contains(QStringLiteral("driver.zip")));
        auto* atualizar = pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar"));
        ASSERT_TRUE(atualizar);
        EXPECT_TRUE(atualizar->isVisible());
        EXPECT_EQ(atualizar->toolTip(), QStringLiteral("Atualizar"));
        EXPECT_EQ(botao(pagina, QStringLiteral("Enviar arquivo")) != nullptr, c.admin);
        QWidget* l = linha(pagina, QStringLiteral("driver.zip"));
        ASSERT_TRUE(l);
        const auto* editar = l->findChild<QToolButton*>(QStringLiteral("odEditar"));
        const auto* apagar = l->findChild<QToolButton*>(QStringLiteral("odApagar"));
        EXPECT_EQ(editar != nullptr, c.admin);
        EXPECT_EQ(apagar != nullptr, c.admin);
        if (c.admin) {
            EXPECT_EQ(editar->toolTip(), QStringLiteral("Editar"));
            EXPECT_EQ(apagar->toolTip(), QStringLiteral("Apagar"));
        }
        api->sair();
    }
}

TEST_F(Biblioteca, TheListingGroupsFilesAndShowsTheirDetails)
{
    // b.exe has no category or other fields, so it falls under "Outros" and its detail line is
    // built from empty pieces.
    listarComo(R"([{"nome": "b.exe"},
                   {"nome": "a.pfx", "categoria": "Certificados", "tamanho": 2560, "descricao": "A1 da Padaria",
                    "enviado_por": "Ana", "enviado_em": "2025-03-05T12:07:00Z"},
                   {"nome": "c.p12", "categoria": "Certificados", "tamanho": 1048576},
                   {"nome": "d.zip", "categoria": "Especiais", "tamanho": 10}])");
    OdBibliotecaPage* pagina = abrir();
    EXPECT_EQ(cartoes(pagina),
        (QStringList {QStringLiteral("Certificados"), QStringLiteral("Especiais"), QStringLiteral("Outros")}));
    QWidget* pfx = linha(pagina, QStringLiteral("a.pfx"));
    QWidget* p12 = linha(pagina, QStringLiteral("c.p12"));
    QWidget* exe = linha(pagina, QStringLiteral("b.exe"));
    ASSERT_TRUE(pfx && p12 && exe);
    EXPECT_EQ(cartaoDe(exe), QStringLiteral("Outros"));
    // 2560 bytes gives "3 KB". The date goes through odData, so the expected text follows whatever
    // format that helper produces.
    EXPECT_EQ(detalhe(pfx),
        QStringLiteral("3 KB · A1 da Padaria · enviado por Ana em ")
            + odData(QJsonValue(QStringLiteral("2025-03-05T12:07:00Z"))));
    EXPECT_EQ(detalhe(exe), QStringLiteral("0 B ·  · enviado por  em "));
    EXPECT_EQ(detalhe(p12).left(6), QStringLiteral("1.0 MB"));
    EXPECT_TRUE(pfx->findChild<QLabel*>(QStringLiteral("odIconeCertificado")));
    EXPECT_TRUE(p12->findChild<QLabel*>(QStringLiteral("odIconeArquivo")));
    EXPECT_FALSE(
        textosVisiveis(pagina).contains(QStringLiteral("A Biblioteca está vazia. Clique em \"Enviar arquivo\".")));
}

TEST_F(Biblioteca, TheIndicatorShowsBeforeTheFirstLoadOnlyAndAFailedLoadKeepsTheList)
{
    entrar();
    // A 200 ms delay keeps the first load pending long enough to see the indicator.
    FalhaRota devagar;
    devagar.metodo = "GET";
    devagar.prefixo = "/api/arquivos";
    devagar.atraso = 200ms;
    fake->injetarFalha(devagar);
    auto* pagina = new OdBibliotecaPage(*api, nullptr, std::make_shared<SeletorTeste>());
    host->setConteudo(pagina);
    const auto* indicador = pagina->findChild<QProgressBar*>(QStringLiteral("odCarregando"));
    ASSERT_TRUE(indicador);
    EXPECT_TRUE(indicador->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !pagina->carregando(); }));
    console::mostrarPendentes();
    EXPECT_FALSE(indicador->isVisible());
    EXPECT_TRUE(
        textosVisiveis(pagina).contains(QStringLiteral("A Biblioteca está vazia. Clique em \"Enviar arquivo\".")));

    fake->adicionarArquivo("tool.msi", "x", "Aplicativos");
    clicar(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")));
    ASSERT_TRUE(spinUntil([&] { return linha(pagina, QStringLiteral("tool.msi")) != nullptr; }));

    // The 100 ms delay keeps this failed reload pending while the next check confirms the
    // indicator stays hidden on later loads.
    FalhaRota quebrado;
    quebrado.metodo = "GET";
    quebrado.prefixo = "/api/arquivos";
    quebrado.status = 500;
    quebrado.texto = "banco fora do ar";
    quebrado.atraso = 100ms;
    fake->injetarFalha(quebrado);
    fake->adicionarArquivo("outro.msi", "y", "Aplicativos");
    clicar(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")));
    EXPECT_FALSE(indicador->isVisible()) << "only before the first load";
    ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("banco fora do ar"); }));
    EXPECT_TRUE(host->avisoDeErro());
    // After the failed reload, the earlier list remains and the file added since does not appear.
    EXPECT_TRUE(linha(pagina, QStringLiteral("tool.msi")));
    EXPECT_FALSE(linha(pagina, QStringLiteral("outro.msi")));
}

TEST_F(Biblioteca, AnOlderLoadThatAnswersLastDoesNotBringItsListBack)
{
    OdBibliotecaPage* pagina = abrir();
    // The refresh answered by this 300 ms fault is issued first, carrying a list that only holds
    // velho.msi.
    FalhaRota velha;
    velha.metodo = "GET";
    velha.prefixo = "/api/arquivos";
    velha.corpo = CorpoFalha::Json;
    velha.texto = R"([{"nome": "velho.msi"}])";
    velha.atraso = 300ms;
    fake->injetarFalha(velha);
    clicar(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")));
    // Two GETs means the initial load plus the slow one, so the slow answer is in flight before
    // the faster refresh is clicked.
    ASSERT_TRUE(spinUntil([&] { return recebidos("GET", "/api/arquivos").size() == 2; }));

    fake->adicionarArquivo("novo.msi", "x", "Aplicativos");
    clicar(pagina->findChild<QToolButton*>(QStringLiteral("odAtualizar")));
    ASSERT_TRUE(spinUntil([&] { return linha(pagina, QStringLiteral("novo.msi")) != nullptr; }));
    // Past the older answer.
    FalhaRota depois;
    // A 700 ms request keeps the test waiting until after the 300 ms answer has arrived, so a late
    // overwrite of the list would be visible.
    depois.metodo = "GET";
    depois.prefixo = "/api/eu";
    depois.atraso = 700ms;
    fake->injetarFalha(depois);
    waitForTask(api->get(QStringLiteral("/api/eu")));
    EXPECT_TRUE(linha(pagina, QStringLiteral("novo.msi")));
    EXPECT_FALSE(linha(pagina, QStringLiteral("velho.msi")));
}

TEST_F(Biblioteca, AnUploadSendsTheSanitisedNameWithProgressThenListsTheFile)
{
    OdBibliotecaPage* pagina = abrir();
    // 3003 bytes, which shows as "3 KB" (3003 / 1024 ≈ 2.93, rounded).
    const QByteArray bytes = QByteArray(3000, 'x') + "fim";
    seletor->resposta = criarArquivo(QStringLiteral("Relatório Março (2).PFX"), bytes);
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    EXPECT_EQ(seletor->titulo, QStringLiteral("Escolha o arquivo para a Biblioteca"));
    QWidget* dialogo = dialogos->dialogoAtual();
    const QStringList textos = textosVisiveis(dialogo);
    for (const QString& t :
        {QStringLiteral("Enviar para a Biblioteca"), QStringLiteral("Arquivo: Relat_rio_Mar_o__2_.PFX (3 KB)"),
            QStringLiteral("Categoria"), QStringLiteral("Descrição (ex.: modelo da impressora, versão)"),
            QStringLiteral("Se já existir um arquivo com o mesmo nome, ele é substituído."), QStringLiteral("Cancelar"),
            QStringLiteral("Enviar")}) {
        EXPECT_TRUE(textos.contains(t)) << t.toStdString();
    }
    auto* categoria = dialogo->findChild<QComboBox*>(QStringLiteral("categoria"));
    ASSERT_TRUE(categoria);
    // The guess comes from the sanitised name's .PFX extension.
    EXPECT_EQ(categoria->currentText(), QStringLiteral("Certificados"));
    QStringList opcoes;
    for (int i = 0; i < categoria->count(); ++i) {
        opcoes << categoria->itemText(i);
    }
    EXPECT_EQ(opcoes,
        (QStringList {QStringLiteral("Drivers de impressora"), QStringLiteral("Aplicativos"),
            QStringLiteral("Norvikta"), QStringLiteral("Utilitários"), QStringLiteral("Certificados"),
            QStringLiteral("Outros")}));
    // Typed as a paste would; QTest types ASCII only.
    dialogo->findChild<QLineEdit*>(QStringLiteral("descricao"))->insert(QStringLiteral("  A1 – Padaria  "));

    // The 400 ms delay on the PUT keeps the upload in progress while the checks below run.
    FalhaRota devagar;
    devagar.metodo = "PUT";
    devagar.prefixo = "/api/arquivos/";
    devagar.atraso = 400ms;
    fake->injetarFalha(devagar);
    // The count is taken now so that the reload after the upload can be checked as exactly one
    // more GET.
    const std::size_t listas = recebidos("GET", "/api/arquivos").size();
    clicar(botao(dialogo, QStringLiteral("Enviar")));

    // While it runs: the progress line, and no second upload.
    ASSERT_TRUE(spinUntil([&] { return !enviando(pagina).isEmpty(); }));
    EXPECT_TRUE(enviando(pagina).startsWith(QStringLiteral("Enviando Relat_rio_Mar_o__2_.PFX… ")))
        << enviando(pagina).toStdString();
    EXPECT_TRUE(enviando(pagina).endsWith(u'%')) << enviando(pagina).toStdString();
    EXPECT_FALSE(pagina->findChild<QPushButton*>(QStringLiteral("odEnviarArquivo"))->isEnabled());
    ASSERT_TRUE(pagina->progresso());

    ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("Enviado: Relat_rio_Mar_o__2_.PFX"); }));
    EXPECT_FALSE(host->avisoDeErro());
    const auto put = ultimo("PUT", "/api/arquivos/");
    EXPECT_EQ(put.caminho, "/api/arquivos/Relat_rio_Mar_o__2_.PFX");
    // The description is trimmed and then percent-encoded as UTF-8, so the en dash becomes
    // %E2%80%93.
    EXPECT_EQ(put.query, "categoria=Certificados&descricao=A1%20%E2%80%93%20Padaria");
    EXPECT_EQ(put.cabecalho("Content-Type"), "application/octet-stream");
    EXPECT_EQ(put.tamanho, static_cast<std::size_t>(bytes.size()));
    EXPECT_EQ(put.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());

    ASSERT_TRUE(spinUntil([&] { return linha(pagina, QStringLiteral("Relat_rio_Mar_o__2_.PFX")) != nullptr; }));
    QWidget* l = linha(pagina, QStringLiteral("Relat_rio_Mar_o__2_.PFX"));
    EXPECT_EQ(cartaoDe(l), QStringLiteral("Certificados"));
    EXPECT_TRUE(l->findChild<QLabel*>(QStringLiteral("odIconeCertificado")));
    // The uploader shown is the logged-in account name, "admin".
    EXPECT_TRUE(detalhe(l).startsWith(QStringLiteral("3 KB · A1 – Padaria · enviado por admin em ")));
    EXPECT_EQ(recebidos("GET", "/api/arquivos").size(), listas + 1);
    EXPECT_EQ(enviando(pagina), QString());
    EXPECT_FALSE(pagina->progresso());
    EXPECT_TRUE(pagina->findChild<QPushButton*>(QStringLiteral("odEnviarArquivo"))->isEnabled());
}

TEST_F(Biblioteca, AChangedCategoryIsSentAndCancelledUploadsSendNothing)
{
    OdBibliotecaPage* pagina = abrir();
    const QString arquivo = criarArquivo(QStringLiteral("Instalador_Norvikta_2024.exe"), "MZ");

    // Nothing picked, then the dialog cancelled, then dismissed with Escape.
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    // With resposta still empty, the picker is called but no dialog opens.
    ASSERT_TRUE(spinUntil([&] { return seletor->chamadas == 1; }));
    EXPECT_EQ(dialogos->abertos(), 0);
    seletor->resposta = arquivo;
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    EXPECT_EQ(dialogos->dialogoAtual()->findChild<QComboBox*>(QStringLiteral("categoria"))->currentText(),
        QStringLiteral("Norvikta"));
    clicar(botao(dialogos->dialogoAtual(), QStringLiteral("Cancelar")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    // Escape is sent first to the combo box and then to the dialog. The dialog must close and
    // nothing may be sent.
    QTest::keyClick(dialogos->dialogoAtual()->findChild<QComboBox*>(QStringLiteral("categoria")), Qt::Key_Escape);
    QTest::keyClick(dialogos->dialogoAtual(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return dialogos->abertos() == 0; }));
    // Let any stray request arrive before counting.
    waitForTask(api->get(QStringLiteral("/api/eu")));
    EXPECT_TRUE(recebidos("PUT", "/api/arquivos/").empty());
    EXPECT_EQ(enviando(pagina), QString());

    // The category chosen in the dialog wins over the guess.
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    dialogos->dialogoAtual()
        ->findChild<QComboBox*>(QStringLiteral("categoria"))
        ->setCurrentText(QStringLiteral("Utilitários"));
    clicar(botao(dialogos->dialogoAtual(), QStringLiteral("Enviar")));
    ASSERT_TRUE(spinUntil([&] { return linha(pagina, QStringLiteral("Instalador_Norvikta_2024.exe")) != nullptr; }));
    // An empty description is still sent, as an empty "descricao=" parameter.
    EXPECT_EQ(ultimo("PUT", "/api/arquivos/").query, "categoria=Utilit%C3%A1rios&descricao=");
    EXPECT_EQ(cartaoDe(linha(pagina, QStringLiteral("Instalador_Norvikta_2024.exe"))), QStringLiteral("Utilitários"));
}

TEST_F(Biblioteca, AFailedUploadIsShownInRedAndDoesNotReload)
{
    OdBibliotecaPage* pagina = abrir();
    seletor->resposta = criarArquivo(QStringLiteral("tool.msi"), "abc");
    FalhaRota quebrado;
    quebrado.metodo = "PUT";
    quebrado.prefixo = "/api/arquivos/";
    quebrado.status = 500;
    quebrado.texto = "disco cheio";
    fake->injetarFalha(quebrado);
    // The count is taken so the test can confirm that the failed upload triggers no reload.
    const std::size_t listas = recebidos("GET", "/api/arquivos").size();
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    clicar(botao(dialogos->dialogoAtual(), QStringLiteral("Enviar")));
    ASSERT_TRUE(spinUntil([&] { return host->avisoAtual() == QStringLiteral("disco cheio"); }));
    EXPECT_TRUE(host->avisoDeErro());
    EXPECT_EQ(enviando(pagina), QString());
    EXPECT_TRUE(pagina->findChild<QPushButton*>(QStringLiteral("odEnviarArquivo"))->isEnabled());
    waitForTask(api->get(QStringLiteral("/api/eu")));
    EXPECT_EQ(recebidos("GET", "/api/arquivos").size(), listas);
}

TEST_F(Biblioteca, LeavingThePageLetsTheUploadFinishWithoutRedrawing)
{
    OdBibliotecaPage* pagina = abrir();
    // 200000 bytes, checked below against the size the fake received once the page is gone.
    seletor->resposta = criarArquivo(QStringLiteral("grande.zip"), QByteArray(200000, 'z'));
    FalhaRota devagar;
    devagar.metodo = "PUT";
    devagar.prefixo = "/api/arquivos/";
    devagar.atraso = 300ms;
    fake->injetarFalha(devagar);
    clicar(botao(pagina, QStringLiteral("Enviar arquivo")));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    clicar(botao(dialogos->dialogoAtual(), QStringLiteral("Enviar")));
    ASSERT_TRUE(spinUntil([&] { return !enviando(pagina).isEmpty(); }));
    host->setConteudo(new QLabel(QStringLiteral("outra página")));
    // Called from the test's body, the page's deferred delete would wait for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The upload reaches the fake even after the page has been destroyed.
    ASSERT_TRUE(spinUntil([&] { return fake->estado().find("grande.zip") != std::string::npos; }));
    waitForTask(api->get(QStringLiteral("/api/eu")));
    EXPECT_EQ(ultimo("PUT", "/api/arquivos/").tamanho, 200000u);
    // No notice appears, since the page that would show it no longer exists.
    EXPECT_EQ(host->avisoAtual(), QString());
}

TEST_F(Biblioteca, EditAndDeleteSendTheirRequestsAndReloadWhateverTheOutcome)
{
    struct Case {
        const char* name;
        const char* lista;  // what GET "/api/arquivos" answers first
        QString arquivo;
        bool apagar;
        QString categoriaInicial;  // edit only
        QString descricaoInicial;
        std::string metodo;
        std::string caminho;
        QJsonObject corpo;  // edit only
    };
    // Each case lists its file through listarComo, so rows exist even for names the fake lacks,
    // such as sumiu.zip and the odd name. A category outside the dialog's list opens at "Outros".
    const Case cases[] = {
        {"edit", R"([{"nome": "driver.zip", "categoria": "Drivers de impressora", "descricao": "HP antigo"}])",
            QStringLiteral("driver.zip"), false, QStringLiteral("Drivers de impressora"), QStringLiteral("HP antigo"),
            "PATCH", "/api/arquivos/driver.zip",
            QJsonObject {{QStringLiteral("categoria"), QStringLiteral("Utilitários")},
                {QStringLiteral("descricao"), QStringLiteral("novo")}}},
        {"an unknown category opens at Outros", R"([{"nome": "x.bin", "categoria": "Especiais"}])",
            QStringLiteral("x.bin"), false, QStringLiteral("Outros"), QString(), "PATCH", "/api/arquivos/x.bin",
            QJsonObject {{QStringLiteral("categoria"), QStringLiteral("Utilitários")},
                {QStringLiteral("descricao"), QStringLiteral("novo")}}},
        {"an odd name is one encoded component (refused, still reloads)", R"([{"nome": "meu arquivo#1/../a.zip"}])",
            QStringLiteral("meu arquivo#1/../a.zip"), false, QStringLiteral("Outros"), QString(), "PATCH",
            "/api/arquivos/meu%20arquivo%231%2F..%2Fa.zip",
            QJsonObject {{QStringLiteral("categoria"), QStringLiteral("Utilitários")},
                {QStringLiteral("descricao"), QStringLiteral("novo")}}},
        {"delete", R"([{"nome": "driver.zip", "categoria": "Drivers de impressora"}])", QStringLiteral("driver.zip"),
            true, {}, {}, "DELETE", "/api/arquivos/driver.zip", {}},
        {"delete of a missing file still reloads", R"([{"nome": "sumiu.zip"}])", QStringLiteral("sumiu.zip"), true, {},
            {}, "DELETE", "/api/arquivos/sumiu.zip", {}},
    };
    // These two files give the PATCH and DELETE cases real records on the fake. x.bin is added
    // without category or description.
    fake->adicionarArquivo("driver.zip", "abc", "Drivers de impressora", "HP antigo");
    fake->adicionarArquivo("x.bin", "abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listarComo(c.lista);
        OdBibliotecaPage* pagina = abrir();
        QWidget* l = linha(pagina, c.arquivo);
        ASSERT_TRUE(l);
        // Both counters are taken before the click, so the check at the end sees exactly the
        // action plus one reload.
        const std::size_t antes = fake->totalRecebidos();
        const std::size_t listas = recebidos("GET", "/api/arquivos").size();
        if (c.apagar) {
            clicar(l->findChild<QToolButton*>(QStringLiteral("odApagar")));
            ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
            QWidget* dialogo = dialogos->dialogoAtual();
            const QStringList textos = textosVisiveis(dialogo);
            EXPECT_TRUE(textos.contains(QStringLiteral("Apagar arquivo")));
            EXPECT_TRUE(textos.contains(QStringLiteral("Apagar \"%1\" da Biblioteca?").arg(c.arquivo)));
            clicar(botao(dialogo, QStringLiteral("Apagar")));
        } else {
            clicar(l->findChild<QToolButton*>(QStringLiteral("odEditar")));
            ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
            QWidget* dialogo = dialogos->dialogoAtual();
            const QStringList textos = textosVisiveis(dialogo);
            EXPECT_TRUE(textos.contains(c.arquivo)) << "titled with the name";
            EXPECT_TRUE(textos.contains(QStringLiteral("Descrição")));
            EXPECT_TRUE(textos.contains(QStringLiteral("Salvar")));
            auto* categoria = dialogo->findChild<QComboBox*>(QStringLiteral("categoria"));
            auto* descricao = dialogo->findChild<QLineEdit*>(QStringLiteral("descricao"));
            ASSERT_TRUE(categoria && descricao);
            EXPECT_EQ(categoria->currentText(), c.categoriaInicial);
            EXPECT_EQ(descricao->text(), c.descricaoInicial);
            categoria->setCurrentText(QStringLiteral("Utilitários"));
            // The spaces around "novo" are trimmed before sending, as the expected body shows.
            descricao->setText(QStringLiteral("  novo "));
            clicar(botao(dialogo, QStringLiteral("Salvar")));
        }
        ASSERT_TRUE(spinUntil([&] { return recebidos("GET", "/api/arquivos").size() == listas + 1; }));
        // The odd name goes out as a single path component, with the space, '#' and '/'
        // percent-encoded.
        const auto pedido = ultimo(c.metodo, "/api/arquivos/");
        EXPECT_EQ(pedido.caminho, c.caminho);
        if (!c.apagar) {
            EXPECT_EQ(corpo(pedido), c.corpo);
        }
        EXPECT_EQ(fake->totalRecebidos(), antes + 2) << "the request, then the reload";
        api->sair();
    }
}

TEST_F(Biblioteca, TheSystemPickerIsAwaitedAndGivesTheChosenPathOrNothing)
{
    const QString arquivo = criarArquivo(QStringLiteral("escolhido.txt"), "x");
    enum class Fim { Escolhido, Cancelado, Destruido };
    struct Case {
        const char* name;
        Fim fim;
    };
    // All three endings reuse one OdSeletorArquivoDialogo, so each case also checks that the
    // previous dialog is gone.
    const Case cases[] = {{"chosen", Fim::Escolhido}, {"cancelled", Fim::Cancelado}, {"destroyed", Fim::Destruido}};
    OdSeletorArquivoDialogo seletor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tarefa = seletor.escolher(host.get(), QStringLiteral("Escolha o arquivo para a Biblioteca"));
        QFileDialog* dialogo = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            dialogo = host->findChild<QFileDialog*>();
            return dialogo && dialogo->isVisible();
        }));
        EXPECT_EQ(dialogo->windowTitle(), QStringLiteral("Escolha o arquivo para a Biblioteca"));
        EXPECT_EQ(dialogo->fileMode(), QFileDialog::ExistingFile);
        // A modal dialog is required here; the test drives it from the outside while the task
        // waits.
        EXPECT_TRUE(dialogo->isModal()) << "window-modal, never a nested event loop";
        switch (c.fim) {
        case Fim::Escolhido:
            dialogo->selectFile(arquivo);
            static_cast<QDialog*>(dialogo)->accept();  // QFileDialog hides it
            break;
        case Fim::Cancelado:
            dialogo->reject();
            break;
        case Fim::Destruido:
            // Deleting the dialog must end the task with no path instead of leaving it waiting.
            delete dialogo;
            break;
        }
        const auto escolhido = waitForTask(std::move(tarefa));
        // Only an accepted dialog gives the selected file. Cancelling and destroying both give
        // nullopt.
        EXPECT_EQ(escolhido, c.fim == Fim::Escolhido ? std::optional<QString>(arquivo) : std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return host->findChild<QFileDialog*>() == nullptr; })) << "closed dialogs go away";
    }
}

}  // namespace
