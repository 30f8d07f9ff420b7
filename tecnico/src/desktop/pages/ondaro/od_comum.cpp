#include "desktop/pages/ondaro/od_comum.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/pages/ondaro/od_area.h"

QString odData(const QJsonValue& valor)
{
    const QString texto = odTexto(valor);
    if (texto.isEmpty()) {
        return {};
    }
    const QDateTime quando = QDateTime::fromString(texto, Qt::ISODateWithMs);
    if (!quando.isValid()) {
        return texto;
    }
    const QDateTime local = quando.toLocalTime();
    return local.toString(QStringLiteral("dd/MM/")) + QString::number(local.date().year())
        + local.toString(QStringLiteral(" hh:mm"));
}

QLabel* odEtiqueta(const QString& texto, QColor cor, QWidget* parent)
{
    auto* etiqueta = new QLabel(texto, parent);
    etiqueta->setObjectName(QStringLiteral("odEtiqueta"));
    etiqueta->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 10px;"
                                           " font-size: 12px; font-weight: 600; padding: 3px 10px; min-height: 14px; }")
                                .arg(cor.name())
                                .arg(cor.red())
                                .arg(cor.green())
                                .arg(cor.blue()));
    etiqueta->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return etiqueta;
}

OdPonto::OdPonto(const QJsonValue& online, QWidget* parent)
    : QWidget(parent)
    , m_online(online.isBool() && online.toBool())
{
    // The dot and the gap after it.
    setFixedSize(10 + 8, 10);
}

QColor OdPonto::cor() const
{
    return QColor::fromRgba(m_online ? kOdVerde : kOdCinza);
}

void OdPonto::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cor());
    p.drawEllipse(QRectF(0, 0, 10, 10));
}

void odAviso(QWidget* contexto, const QString& texto, bool erro)
{
    if (auto* area = OdAreaMensagens::de(contexto)) {
        area->mostrarAviso(texto, erro);
    }
}

QCoro::Task<bool> odConfirmar(QWidget* contexto, QString titulo, QString texto, QString confirmar)
{
    OdDialogos* camada = OdDialogos::de(contexto);
    if (!camada) {
        co_return false;
    }
    const auto resultado = co_await camada->mostrar(
        [&](OdDialogos::Fechar fechar) {
            auto* dialogo = new QFrame;
            dialogo->setObjectName(QStringLiteral("odConfirmar"));
            dialogo->setFrameShape(QFrame::StyledPanel);
            dialogo->setAutoFillBackground(true);
            dialogo->setMaximumWidth(500);
            auto* layout = new QVBoxLayout(dialogo);
            layout->setContentsMargins(24, 20, 24, 16);
            auto* rotuloTitulo = new QLabel(titulo, dialogo);
            rotuloTitulo->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
            auto* rotuloTexto = new QLabel(texto, dialogo);
            rotuloTexto->setWordWrap(true);
            auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), dialogo);
            cancelar->setFlat(true);
            auto* ok = new QPushButton(confirmar, dialogo);
            ok->setDefault(true);
            ok->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                             " border-radius: 4px; padding: 6px 14px; }"));
            QObject::connect(cancelar, &QPushButton::clicked, dialogo, [fechar] { fechar(false); });
            QObject::connect(ok, &QPushButton::clicked, dialogo, [fechar] { fechar(true); });
            auto* botoes = new QHBoxLayout;
            botoes->addStretch();
            botoes->addWidget(cancelar);
            botoes->addWidget(ok);
            layout->addWidget(rotuloTitulo);
            layout->addWidget(rotuloTexto);
            layout->addSpacing(8);
            layout->addLayout(botoes);
            return dialogo;
        },
        true, true);
    co_return resultado && resultado->toBool();
}

OdCartao::OdCartao(const QString& titulo, QWidget* conteudo, const QList<QWidget*>& acoes, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("odCartao"));
    auto* externo = new QVBoxLayout(this);
    // The gap below every card.
    externo->setContentsMargins(0, 0, 0, 12);
    auto* cartao = new QFrame(this);
    cartao->setFrameShape(QFrame::StyledPanel);
    externo->addWidget(cartao);
    auto* layout = new QVBoxLayout(cartao);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* cabecalho = new QHBoxLayout;
    auto* rotulo = new QLabel(titulo, cartao);
    rotulo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    cabecalho->addWidget(rotulo, 1);
    for (QWidget* acao : acoes) {
        cabecalho->addWidget(acao);
    }
    layout->addLayout(cabecalho);
    if (conteudo) {
        layout->addWidget(conteudo, 0, Qt::AlignLeft);
    }
}
