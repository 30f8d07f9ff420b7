// The attendance page's card "Execuções": every plan, the latest first, with its steps and their
// outputs, and cancelling a plan that has not finished.
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "common/launcher.h"
#include "common/outside_text.h"
#include "common/path_segment.h"
#include "common/window_context.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_atendimento.h"
#include "desktop/pages/ondaro/od_atendimento_regras.h"
#include "desktop/pages/ondaro/od_comum.h"

namespace {

QString texto(const QJsonObject& o, const char* chave)
{
    return odTexto(o.value(QLatin1String(chave)));
}

QLabel* rotulo(const QString& t, QWidget* parent)
{
    return outsideLabel(t, parent, TextLines::many);
}

// A step's line: a tap anywhere on it folds or unfolds the output, when there is one.
class LinhaPasso final : public QWidget {
public:
    // Without a handler, the line ignores taps and keeps the normal cursor; _passo passes a
    // handler only for steps that have output.
    explicit LinhaPasso(std::function<void()> aoTocar, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_aoTocar(std::move(aoTocar))
    {
        if (m_aoTocar) {
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* evento) override
    {
        // The handler fires only on a left-button release inside the line, so pressing and then
        // dragging out does not toggle. The base class still receives every release.
        if (m_aoTocar && evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint())) {
            m_aoTocar();
        }
        QWidget::mouseReleaseEvent(evento);
    }

private:
    std::function<void()> m_aoTocar;
};

// Outputs line up in a monospaced font: the one the desk's computers know, else the system's.
QFont fonteSaida()
{
    QFont fonte = QFontDatabase::families().contains(QStringLiteral("Consolas"))
        ? QFont(QStringLiteral("Consolas"))
        : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Either font is set to 12 points.
    fonte.setPointSize(12);
    return fonte;
}

void copiar(QWidget* contexto, const QString& t)
{
    // Uses the window's clipboard service when the widget sits in a WindowContext, otherwise the
    // application clipboard if one exists.
    if (WindowContext* ctx = WindowContext::of(contexto)) {
        Clipboard::of(*ctx).setText(t);
    } else if (QClipboard* area = QGuiApplication::clipboard()) {
        area->setText(t);
    }
}

} // namespace

QWidget* OdAtendimentoPage::_planos()
{
    auto* lista = new QWidget;
    lista->setObjectName(QStringLiteral("odPlanos"));
    lista->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(lista);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // With no attendance, or with no "planos", the card shows a single hint.
    const QJsonArray planos = m_sessao ? m_sessao->value(QStringLiteral("planos")).toArray() : QJsonArray();
    if (planos.isEmpty()) {
        layout->addWidget(odDica(QStringLiteral("Nenhuma ainda."), 13, lista));
        return lista;
    }
    // The server lists the latest last; the technician wants it first.
    for (qsizetype i = planos.size() - 1; i >= 0; --i) {
        // i remains the plan's index in the server's list, so it also indexes m_ordemParams, which
        // follows the same order.
        const QJsonObject plano = planos.at(i).toObject();
        const QString status = texto(plano, "status");
        auto* caixa = new QFrame(lista);
        caixa->setObjectName(QStringLiteral("odPlano"));
        caixa->setProperty("planoId", plano.value(QStringLiteral("id")).toVariant());
        caixa->setFrameShape(QFrame::StyledPanel);
        auto* interno = new QVBoxLayout(caixa);
        interno->setContentsMargins(12, 10, 12, 10);
        interno->setSpacing(6);

        auto* topo = new QHBoxLayout;
        topo->setSpacing(8);
        // A plan whose "automatico" value odPlanoComRaio accepts gets a trailing lightning mark
        // after its name.
        auto* nome = rotulo(texto(plano, "plugin_nome")
                                + (odPlanoComRaio(plano.value(QStringLiteral("automatico"))) ? QStringLiteral(" ⚡")
                                                                                              : QString()),
                            caixa);
        nome->setObjectName(QStringLiteral("odNomePlano"));
        nome->setStyleSheet(QStringLiteral("font-weight: bold;"));
        topo->addWidget(nome, 1);
        // Cancel is offered only while the attendance is open and odPlanoCancelavel accepts the
        // plan's status; otherwise only the status tag shows.
        if (aberto() && odPlanoCancelavel(status)) {
            auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), caixa);
            cancelar->setObjectName(QStringLiteral("odCancelarPlano"));
            cancelar->setFlat(true);
            // The window's theme fills every push button unless it is a text button.
            cancelar->setProperty("buttonStyle", QStringLiteral("text"));
            cancelar->setIcon(odIcone(QStringLiteral("stop"), QColor::fromRgba(kOdVermelho), 16));
            cancelar->setCursor(Qt::PointingHandCursor);
            cancelar->setStyleSheet(QStringLiteral("QPushButton { color: #E84D4D; border: none; background: transparent;"
                                                   " padding: 2px 6px; }"));
            connect(cancelar, &QPushButton::clicked, this, [this, plano] { _cancelarPlano(plano); });
            topo->addWidget(cancelar);
        }
        const OdStatusPlano etiqueta = odStatusPlano(status);
        topo->addWidget(odEtiqueta(etiqueta.rotulo, QColor::fromRgba(etiqueta.cor), caixa));
        interno->addLayout(topo);

        // A plan with no parsed key order gets an empty order, which is passed to odLinhaPlano as
        // is.
        const QStringList ordem = i < m_ordemParams.size() ? m_ordemParams.at(i) : QStringList();
        QLabel* detalhe = odDica(odLinhaPlano(plano, ordem, m_todosPlugins), 12, caixa);
        detalhe->setObjectName(QStringLiteral("odDetalhePlano"));
        detalhe->setTextFormat(Qt::PlainText);
        detalhe->setWordWrap(true);
        interno->addWidget(detalhe);

        // Each step is built with its plan's id, which odChavePasso combines with the step's
        // "indice" to form the fold key.
        for (const QJsonValue& passo : plano.value(QStringLiteral("passos")).toArray()) {
            interno->addWidget(_passo(plano.value(QStringLiteral("id")), passo.toObject()));
        }
        layout->addWidget(caixa);
    }
    return lista;
}

QWidget* OdAtendimentoPage::_passo(const QJsonValue& planoId, const QJsonObject& passo)
{
    const QString saida = texto(passo, "saida");
    const qint64 chave = odChavePasso(planoId, passo.value(QStringLiteral("indice")));
    // A step is unfolded only if it has output and its key is in m_expandidos. A key left in the
    // set for a step without output has no effect.
    const bool desdobrado = !saida.isEmpty() && m_expandidos.contains(chave);

    auto* bloco = new QWidget;
    bloco->setObjectName(QStringLiteral("odPasso"));
    bloco->setProperty("chave", chave);
    auto* layout = new QVBoxLayout(bloco);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    std::function<void()> aoTocar;
    // Only steps with output get a tap handler and the "ver saída" / "ocultar saída" hint.
    if (!saida.isEmpty()) {
        aoTocar = [this, chave] { alternarPasso(chave); };
    }
    auto* linha = new LinhaPasso(std::move(aoTocar), bloco);
    linha->setObjectName(QStringLiteral("odLinhaPasso"));
    auto* itens = new QHBoxLayout(linha);
    itens->setContentsMargins(0, 2, 0, 2);
    itens->setSpacing(8);
    const QString status = texto(passo, "status");
    QString icone = QStringLiteral("circle");
    QRgb cor = kOdCinza;
    // Status "ok" gives a green check, "falhou" the red "cancel" icon, and any other status, empty
    // included, a grey circle.
    if (status == QLatin1String("ok")) {
        icone = QStringLiteral("check_circle");
        cor = kOdVerde;
    } else if (status == QLatin1String("falhou")) {
        icone = QStringLiteral("cancel");
        cor = kOdVermelho;
    }
    auto* marca = new QLabel(linha);
    marca->setObjectName(QStringLiteral("odIconePasso"));
    marca->setProperty("icone", icone);
    marca->setPixmap(odIcone(icone, QColor::fromRgba(cor), 16).pixmap(16, 16));
    itens->addWidget(marca);
    itens->addWidget(rotulo(texto(passo, "nome"), linha));
    if (!saida.isEmpty()) {
        auto* ver = rotulo(desdobrado ? QStringLiteral("ocultar saída") : QStringLiteral("ver saída"), linha);
        ver->setObjectName(QStringLiteral("odVerSaida"));
        ver->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QColor::fromRgba(kOdAzul).name()));
        itens->addSpacing(4);
        itens->addWidget(ver);
    }
    itens->addStretch();
    layout->addWidget(linha);

    if (desdobrado) {
        auto* caixa = new QFrame(bloco);
        caixa->setObjectName(QStringLiteral("odSaida"));
        caixa->setStyleSheet(QStringLiteral("#odSaida { background: rgba(127, 127, 127, 28); border-radius: 6px; }"));
        auto* dentro = new QHBoxLayout(caixa);
        dentro->setContentsMargins(10, 8, 6, 8);
        auto* texto = rotulo(saida, caixa);
        texto->setObjectName(QStringLiteral("odTextoSaida"));
        texto->setFont(fonteSaida());
        texto->setWordWrap(true);
        // The output can be selected with the mouse or keyboard for partial copies; the button
        // next to it copies the whole text.
        texto->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        dentro->addWidget(texto, 1);
        auto* copia = odBotaoIcone(QStringLiteral("copy"), QStringLiteral("Copiar"), QColor::fromRgba(kOdAzulCinza), caixa);
        // The output text is copied into the handler as it was when the step was drawn.
        connect(copia, &QToolButton::clicked, this, [this, saida] { copiar(this, saida); });
        dentro->addWidget(copia, 0, Qt::AlignTop);
        auto* recuo = new QHBoxLayout;
        // The 24-pixel left margin sets the output box in under the step's line.
        recuo->setContentsMargins(24, 0, 0, 0);
        recuo->addWidget(caixa);
        layout->addLayout(recuo);
    }
    return bloco;
}

QCoro::Task<void> OdAtendimentoPage::_cancelarPlano(QJsonObject plano)
{
    QPointer<OdAtendimentoPage> guarda(this);
    const bool cancelar = co_await odConfirmar(
        this, QStringLiteral("Cancelar ") + texto(plano, "plugin_nome"),
        QStringLiteral("Se ainda não começou, não será executado. Se já está rodando, para antes do próximo passo (o "
                       "passo em andamento termina, para não deixar nada pela metade)."),
        QStringLiteral("Cancelar execução"));
    if (!cancelar || !guarda) {
        co_return;
    }
    // The plan id passes through pathSegment before it is placed in the URL path.
    const QString id = pathSegment(texto(plano, "id"));
    co_await odTentar(this, m_api.post(QStringLiteral("/api/planos/%1/cancelar").arg(id)));
    // The refresh runs whether the cancel request succeeded or not, so the plan's status on screen
    // follows the server.
    if (guarda) {
        co_await _atualizar();
    }
}
