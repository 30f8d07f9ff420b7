#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the attendance page decides without widgets: the two conditions on an attendance, the
// authorization banner, the diagnosis summary, the categories of the actions card, the plan
// labels and the parameter line of a plan.

// An attendance is loaded and its "status" is "em_andamento".
bool odAberto(const std::optional<QJsonObject>& sessao);
// An attendance is loaded and the customer released it ("autorizada" or "notificado").
bool odLiberado(const std::optional<QJsonObject>& sessao);

// The colour and text of the authorization banner, by "liberacao".
struct OdFaixa {
    QRgb cor;
    QString texto;
};
OdFaixa odFaixa(const QJsonObject& sessao);

// The summary of the last automatic plan: finished with problems, finished without, or running.
struct OdDiagnostico {
    enum class Estado { ComProblemas, SemProblemas, EmAndamento };
    Estado estado;
    QString titulo;
    QRgb cor;
    QString icone;
    QStringList problemas;
    QStringList avisos;
};
// Nothing when the attendance has no automatic plan.
std::optional<OdDiagnostico> odDiagnostico(const QJsonObject& sessao);

// A plugin's category; "Geral" when it has none.
QString odCategoriaPlugin(const QJsonObject& plugin);
// The categories of the actions card in their order, and which of them the attendance's problem
// type recommends.
struct OdCategorias {
    QStringList lista;
    QStringList recomendadas;
};
OdCategorias odCategorias(const QJsonArray& plugins, const QJsonArray& tipos, const QString& tipoProblema);
// The category heading: "⭐ " before a recommended one.
QString odTituloCategoria(const QString& categoria, const OdCategorias& categorias);
// A plugin button's text: the name, " ⚡" when automatic, " 🔒" when the customer must consent.
QString odTextoBotaoPlugin(const QJsonObject& plugin);

// A plan's status tag.
struct OdStatusPlano {
    QString rotulo;
    QRgb cor;
};
OdStatusPlano odStatusPlano(const QString& status);
// Whether a plan in that status may still be cancelled (while the attendance is open).
bool odPlanoCancelavel(const QString& status);
// The plans card marks a plan " ⚡" only when "automatico" is the number 1.
bool odPlanoComRaio(const QJsonValue& automatico);
// A step's key in the page's set of unfolded outputs.
qint64 odChavePasso(const QJsonValue& planoId, const QJsonValue& indice);

// Stands for the value of a secret parameter wherever a plan is shown.
inline constexpr char16_t kOdMascara[] = u"••••••";
// The plan's second line: date, who asked and, when it has any, its parameters as "k=v" joined
// by ", " in `ordem` (the server's), then any key `ordem` lacks. A value is masked when its
// parameter is a "segredo" of the plugin named like the plan, or has no definition there (a plan
// of an unknown plugin has every value masked).
QString odLinhaPlano(const QJsonObject& plano, const QStringList& ordem, const QJsonArray& plugins);
// The keys of each plan's "params" in the order the reply text holds them, one list per element
// of "planos" (empty for an element without them). Empty when the text is not an object that
// can be read.
QList<QStringList> odOrdemParams(const QByteArray& sessao);
