// The console's helpers: dates, flags, text forms, the dot, odTentar and odConfirmar.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <ctime>
#include <stdexcept>

#include "console_fixture.h"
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

// Three hours behind UTC, with no daylight saving, for the life of a test.
class FusoFixo {
public:
    FusoFixo()
        : m_antes(qgetenv("TZ"))
    {
        qputenv("TZ", "<-03>3");
        // tzset makes the C library reread TZ, so local-time conversions in the test use the fixed
        // zone instead of the one read earlier.
        tzset();
    }
    ~FusoFixo()
    {
        // A variable that was absent before the test is removed again rather than recreated, and
        // tzset runs again so later tests see the zone they started with.
        m_antes.isNull() ? qunsetenv("TZ") : qputenv("TZ", m_antes);
        tzset();
    }

private:
    // Holds TZ as it was before construction; it is null when the variable was not set, which is
    // how the destructor chooses between unsetting and restoring.
    QByteArray m_antes;
};

} // namespace

// odData turns an ISO date into local day/month/year hour:minute. Under UTC-3, 12:07Z gives 09:07.
// With +02:00, 12:07 is 10:07 UTC and so 07:07 local. 01:30Z on the first of January falls back to
// 22:30 on the last day of the year before. Text without an offset is taken as local and kept.
// Values that are not dates come back as their own text, and absent, null or empty values give an
// empty string.
TEST(OdData, ShowsLocalDayMonthYearHourMinute)
{
    // Declared before the cases so the fixed zone covers every conversion in the loop and is
    // restored only when the test ends.
    FusoFixo fuso;
    struct Case {
        const char* name;
        QJsonValue valor;
        QString texto;
    };
    const Case cases[] = {
        {"nothing", QJsonValue(), QString()},
        {"null", QJsonValue(QJsonValue::Null), QString()},
        {"empty text", QStringLiteral(""), QString()},
        {"not a date", QStringLiteral("ontem à tarde"), QStringLiteral("ontem à tarde")},
        {"a number", 5, QStringLiteral("5")},
        {"UTC", QStringLiteral("2025-03-05T12:07:00Z"), QStringLiteral("05/03/2025 09:07")},
        {"UTC offset and microseconds", QStringLiteral("2025-03-05T12:07:09.123456+00:00"), QStringLiteral("05/03/2025 09:07")},
        {"another offset", QStringLiteral("2025-03-05T12:07:00+02:00"), QStringLiteral("05/03/2025 07:07")},
        {"into the day before", QStringLiteral("2025-01-01T01:30:00Z"), QStringLiteral("31/12/2024 22:30")},
        {"local without offset", QStringLiteral("2025-03-05T09:07:00"), QStringLiteral("05/03/2025 09:07")},
        {"space for T", QStringLiteral("2025-03-05 09:07:00"), QStringLiteral("05/03/2025 09:07")},
        {"year not padded", QStringLiteral("0999-06-02T15:04:00Z"), QStringLiteral("02/06/999 12:04")},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case name, since all cases share one EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odData(c.valor), c.texto);
    }
}

// odSim accepts only the boolean true or a number equal to one. JSON numbers are doubles, so 1 and
// 1.0 count the same. Text that reads "1" or "true", other numbers, null, an absent value and a
// list holding 1 are all false.
TEST(OdValor, AFlagIsSetOnlyByTrueOrTheNumberOne)
{
    struct Case {
        const char* name;
        QJsonValue valor;
        bool sim;
    };
    const Case cases[] = {
        {"true", true, true},
        {"1", 1, true},
        {"1.0", 1.0, true},
        {"false", false, false},
        {"0", 0, false},
        {"2", 2, false},
        {"text 1", QStringLiteral("1"), false},
        {"text true", QStringLiteral("true"), false},
        {"null", QJsonValue(QJsonValue::Null), false},
        {"absent", QJsonValue(QJsonValue::Undefined), false},
        {"a list with 1", QJsonArray{1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odSim(c.valor), c.sim);
    }
}

// odTexto prints scalars plainly and nested arrays and objects inline, with unquoted strings and
// keys and a literal null. Absent and null values give an empty string.
TEST(OdValor, TextFormsAndAnyJsonValue)
{
    EXPECT_EQ(odTexto(QJsonValue()), QString());
    EXPECT_EQ(odTexto(QJsonValue(QJsonValue::Null)), QString());
    EXPECT_EQ(odTexto(12), QStringLiteral("12"));
    EXPECT_EQ(odTexto(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(odTexto(true), QStringLiteral("true"));
    EXPECT_EQ(odTexto(QJsonArray{1, QStringLiteral("a"), QJsonValue::Null}), QStringLiteral("[1, a, null]"));
    EXPECT_EQ(odTexto(QJsonObject{{QStringLiteral("k"), 1}}), QStringLiteral("{k: 1}"));

    // odLerJson parses exactly one JSON value, scalars included, and surrounding whitespace is
    // allowed.
    EXPECT_EQ(odLerJson("7"), QJsonValue(7));
    EXPECT_EQ(odLerJson(" \"x\" "), QJsonValue(QStringLiteral("x")));
    EXPECT_EQ(odLerJson("null"), QJsonValue(QJsonValue::Null));
    // Empty input, two values, unbalanced brackets and a bare word all give a result that tests
    // false, with no exception.
    for (const char* ruim : {"", "1,2", "1],[2", "{", "texto"}) {
        SCOPED_TRACE(ruim);
        EXPECT_FALSE(odLerJson(ruim));
    }
}

// OdPonto is stricter than odSim: the number 1 counts as offline here. The colour follows the
// state, green when online and grey otherwise, both built from the RGBA constants.
TEST(OdPonto, OnlyTheBooleanTrueIsOnline)
{
    struct Case {
        const char* name;
        QJsonValue valor;
        bool online;
    };
    const Case cases[] = {
        {"true", true, true},
        {"the number 1", 1, false},
        {"the text true", QStringLiteral("true"), false},
        {"null", QJsonValue(QJsonValue::Null), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdPonto ponto(c.valor);
        EXPECT_EQ(ponto.online(), c.online);
        EXPECT_EQ(ponto.cor(), QColor::fromRgba(c.online ? kOdVerde : kOdCinza));
    }
}

using Helpers = ConsoleFixture;

// odTentar awaits a request task. Success yields the value with no notice. An empty reply yields
// nothing, still with no notice. A server refusal yields nothing and shows the server's text as an
// error notice. Any other exception shows its own message.
TEST_F(Helpers, OdTentarGivesTheValueOrNothingAndShowsOnlyFailures)
{
    entrar();
    // The page is a child of the host so odTentar can reach a message area through it. A loose
    // widget reaches none, as the odAviso test below shows.
    auto* pagina = new QWidget(host.get());
    host->setConteudo(pagina);

    // A value, no notice.
    const auto grupos = waitForTask(odTentar(pagina, api->get(QStringLiteral("/api/grupos"))));
    ASSERT_TRUE(grupos);
    EXPECT_TRUE(grupos->toObject().contains(QStringLiteral("grupos")));
    EXPECT_EQ(host->avisoAtual(), QString());

    // An empty reply: nothing, and still no notice.
    FalhaRota vazio;
    vazio.metodo = "DELETE";
    vazio.prefixo = "/api/grupos/";
    vazio.corpo = CorpoFalha::Vazio;
    fake->injetarFalha(vazio);
    EXPECT_FALSE(waitForTask(odTentar(pagina, api->del(QStringLiteral("/api/grupos/1")))));
    EXPECT_EQ(host->avisoAtual(), QString());

    // The server's refusal: nothing, and its text in red until the error duration passes.
    FalhaRota recusa;
    recusa.metodo = "GET";
    recusa.prefixo = "/api/grupos";
    recusa.status = 409;
    recusa.texto = "Empresa em uso.";
    fake->injetarFalha(recusa);
    EXPECT_FALSE(waitForTask(odTentar(pagina, api->get(QStringLiteral("/api/grupos")))));
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Empresa em uso."));
    EXPECT_TRUE(host->avisoDeErro());
    EXPECT_TRUE(textosVisiveis(host.get()).contains(QStringLiteral("Empresa em uso.")));
    // The error notice clears itself. Waiting up to 3000 ms checks that it goes away without
    // anything else acting on it.
    EXPECT_TRUE(spinUntil([&] { return host->avisoAtual().isEmpty(); }, 3000));

    // Any other failure shows its own text.
    auto falha = []() -> QCoro::Task<std::optional<QJsonValue>> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("disco cheio");
    };
    EXPECT_FALSE(waitForTask(odTentar(pagina, falha())));
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("disco cheio"));
}

// The reply is delayed 200 ms and the page is deleted before it arrives. The task must still
// finish with nothing and leave no notice on the host.
TEST_F(Helpers, OdTentarShowsNothingOnceItsContextIsGone)
{
    entrar();
    auto* pagina = new QWidget(host.get());
    host->setConteudo(pagina);
    FalhaRota f;
    f.metodo = "GET";
    f.prefixo = "/api/grupos";
    f.atraso = 200ms;
    f.status = 500;
    f.texto = "quebrou";
    fake->injetarFalha(f);
    auto tarefa = odTentar(pagina, api->get(QStringLiteral("/api/grupos")));
    delete pagina;
    EXPECT_FALSE(waitForTask(std::move(tarefa)));
    EXPECT_EQ(host->avisoAtual(), QString());
}

// odAviso on a widget with no message area is simply ignored. On the host it shows a non-error
// notice that expires on its own, just as error notices do.
TEST_F(Helpers, OdAvisoWithoutAMessageAreaDoesNothing)
{
    QWidget solto;
    odAviso(&solto, QStringLiteral("ninguém vê"));
    odAviso(host.get(), QStringLiteral("Empresa apagada."));
    EXPECT_EQ(host->avisoAtual(), QStringLiteral("Empresa apagada."));
    EXPECT_FALSE(host->avisoDeErro());
    EXPECT_TRUE(spinUntil([&] { return host->avisoAtual().isEmpty(); }, 3000));
}

// odConfirmar opens a dialog and resolves true only when its confirm button is pressed. Cancelar,
// Escape and a click outside the dialog all resolve false.
TEST_F(Helpers, OdConfirmarIsTrueOnlyForItsConfirmButton)
{
    auto* pagina = new QWidget(host.get());
    host->setConteudo(pagina);
    enum class Gesto { Confirmar, Cancelar, Escape, CliqueFora };
    struct Case {
        const char* name;
        Gesto gesto;
        bool resultado;
    };
    const Case cases[] = {
        {"confirm button", Gesto::Confirmar, true},
        {"Cancelar", Gesto::Cancelar, false},
        {"Escape", Gesto::Escape, false},
        {"a click outside", Gesto::CliqueFora, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tarefa = odConfirmar(pagina, QStringLiteral("Apagar empresa"), QStringLiteral("Apagar a empresa \"X\"?"),
                                  QStringLiteral("Apagar empresa"));
        ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
        QWidget* dialogo = dialogos->dialogoAtual();
        const QStringList textos = textosVisiveis(dialogo);
        EXPECT_TRUE(textos.contains(QStringLiteral("Apagar a empresa \"X\"?")));
        ASSERT_TRUE(botao(dialogo, QStringLiteral("Cancelar")));

        // A press on the dialog itself never dismisses it.
        QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(4, 4));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogos->abertos(), 1);

        switch (c.gesto) {
        case Gesto::Confirmar:
            QTest::mouseClick(botao(dialogo, QStringLiteral("Apagar empresa")), Qt::LeftButton);
            break;
        case Gesto::Cancelar:
            QTest::mouseClick(botao(dialogo, QStringLiteral("Cancelar")), Qt::LeftButton);
            break;
        case Gesto::Escape:
            // Escape goes to the focused widget, falling back to the dialog itself when nothing
            // has focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialogo, Qt::Key_Escape);
            break;
        case Gesto::CliqueFora:
            // A click at (2,2) on the dialog's parent is outside the dialog and counts as
            // dismissal.
            QTest::mouseClick(dialogo->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
            break;
        }
        EXPECT_EQ(waitForTask(std::move(tarefa)), c.resultado);
        // The dialogs must be closed and hidden before the next case opens a new one, or
        // dialogoAtual could return a stale dialog.
        EXPECT_TRUE(spinUntil([&] { return dialogos->abertos() == 0 && !dialogos->isVisible(); }));
    }
}

// On a widget with no dialog layer, odConfirmar resolves false at once. If the host is destroyed
// while a dialog is open, the pending task also resolves false.
TEST_F(Helpers, OdConfirmarIsFalseWhenItsLayerGoesAway)
{
    QWidget solto;
    EXPECT_FALSE(waitForTask(odConfirmar(&solto, QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("Sim"))));

    auto tarefa = odConfirmar(host.get(), QStringLiteral("Apagar"), QStringLiteral("Certeza?"), QStringLiteral("Apagar"));
    ASSERT_TRUE(spinUntil([&] { return dialogos->dialogoAtual() != nullptr; }));
    host.reset();
    EXPECT_FALSE(waitForTask(std::move(tarefa)));
}
