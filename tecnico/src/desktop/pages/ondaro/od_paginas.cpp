#include "desktop/pages/ondaro/od_paginas.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/pages/ondaro/od_biblioteca.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_tecnicos.h"

namespace {

// Stands in for a page that is still to come: its title, a line and, for an attendance, the
// way back to the panel.
QWidget* provisoria(const QString& objeto, const QString& titulo, std::function<void()> aoVoltar = {})
{
    auto* pagina = new QWidget;
    pagina->setObjectName(objeto);
    auto* layout = new QVBoxLayout(pagina);
    layout->setContentsMargins(24, 24, 24, 24);
    if (aoVoltar) {
        auto* voltar = new QPushButton(QStringLiteral("Voltar"), pagina);
        QObject::connect(voltar, &QPushButton::clicked, pagina, [aoVoltar] { aoVoltar(); });
        layout->addWidget(voltar, 0, Qt::AlignLeft);
    }
    auto* texto = new QLabel(QStringLiteral("Esta página ainda não está disponível nesta versão."));
    layout->addWidget(new OdCartao(titulo, texto));
    layout->addStretch();
    return pagina;
}

} // namespace

OdPaginas odPaginasPadrao()
{
    OdPaginas p;
    p.atendimento = [](OdApi&, qint64 sessaoId, std::function<void()> aoVoltar) {
        return provisoria(QStringLiteral("OdAtendimentoPage"), QStringLiteral("Atendimento #") + QString::number(sessaoId),
                          std::move(aoVoltar));
    };
    p.biblioteca = [](OdApi& api) -> QWidget* { return new OdBibliotecaPage(api); };
    p.tecnicos = [](OdApi& api, std::function<void(qint64)> aoAbrirSessao) -> QWidget* {
        return new OdTecnicosPage(api, std::move(aoAbrirSessao));
    };
    return p;
}
