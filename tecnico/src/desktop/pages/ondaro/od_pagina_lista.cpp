/*
 * Builds the frame shared by the list pages and empties their lists. odPaginaLista installs a
 * column layout on the page: a busy bar, a header with the title and the Atualizar button, a muted
 * help line, and a scroll area whose inner layout is the list. It returns the parts the page fills
 * in. odLimparLista takes every item out of such a list and deletes its widgets later, not at
 * once.
 */
#include "desktop/pages/ondaro/od_pagina_lista.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/pages/ondaro/od_comum.h"

OdPaginaLista odPaginaLista(
    QWidget* pagina, const QString& titulo, const QString& ajuda, std::function<void()> atualizar)
{
    // Value-initialised, so every pointer is null until set below.
    OdPaginaLista partes {};
    // The column becomes the page's layout, so the page must not have one yet.
    partes.coluna = new QVBoxLayout(pagina);
    // There is no bottom margin, so the list area reaches the page's bottom edge.
    partes.coluna->setContentsMargins(24, 20, 24, 0);
    partes.coluna->setSpacing(10);

    partes.indicador = new QProgressBar(pagina);
    partes.indicador->setObjectName(QStringLiteral("odCarregando"));
    partes.indicador->setRange(0, 0);  // busy: no known end
    partes.indicador->setTextVisible(false);
    // Four pixels tall: a thin strip above the header.
    partes.indicador->setMaximumHeight(4);
    partes.coluna->addWidget(partes.indicador);

    partes.cabecalho = new QHBoxLayout;
    auto* rotulo = new QLabel(titulo, pagina);
    rotulo->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800;"));
    partes.cabecalho->addWidget(rotulo);
    auto* botao = odBotaoIcone(QStringLiteral("refresh"), QStringLiteral("Atualizar"), QColor(), pagina);
    odIconeDoTema(botao, QStringLiteral("refresh"));
    botao->setObjectName(QStringLiteral("odAtualizar"));
    // The page is the context of the connection, so the callback is no longer called once the page
    // is destroyed.
    QObject::connect(botao, &QToolButton::clicked, pagina, std::move(atualizar));
    partes.cabecalho->addWidget(botao);
    // The stretch goes after the refresh button; the page's own buttons, added to cabecalho later,
    // sit after this stretch at the right end.
    partes.cabecalho->addStretch();
    partes.coluna->addLayout(partes.cabecalho);

    auto* linha = odDica(ajuda, 12, pagina);
    linha->setWordWrap(true);
    partes.coluna->addWidget(linha);

    auto* rolagem = new QScrollArea(pagina);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    // Long names are cut or wrap: the list is never wider than the view, so its buttons stay in it.
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* conteudo = new QWidget;
    partes.lista = new QVBoxLayout(conteudo);
    partes.lista->setContentsMargins(0, 4, 0, 12);
    partes.lista->setSpacing(10);
    rolagem->setWidget(conteudo);
    // Stretch 1 gives the list all the height the other parts leave.
    partes.coluna->addWidget(rolagem, 1);
    return partes;
}

void odLimparLista(QVBoxLayout* lista)
{
    // Takes the first item until takeAt returns nullptr.
    while (QLayoutItem* item = lista->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Later: a button of the old list may be the one asking for the redraw.
            w->hide();
            w->deleteLater();
        }
        // Only the layout item is freed here; its widget waits for deleteLater.
        delete item;
    }
}
