/*
 * Supplies the default page factories: each lambda builds a new, parentless widget for its page on
 * every call, passing the API through and moving any callback into the page's constructor.
 */
#include "desktop/pages/ondaro/od_paginas.h"

#include "desktop/pages/ondaro/od_atendimento.h"
#include "desktop/pages/ondaro/od_biblioteca.h"
#include "desktop/pages/ondaro/od_tecnicos.h"

OdPaginas odPaginasPadrao()
{
    OdPaginas p;
    p.atendimento = [](OdApi& api, qint64 sessaoId, std::function<void()> aoVoltar) -> QWidget* {
        return new OdAtendimentoPage(api, sessaoId, std::move(aoVoltar));
    };
    p.biblioteca = [](OdApi& api) -> QWidget* { return new OdBibliotecaPage(api); };
    p.tecnicos = [](OdApi& api, std::function<void(qint64)> aoAbrirSessao) -> QWidget* {
        return new OdTecnicosPage(api, std::move(aoAbrirSessao));
    };
    return p;
}
