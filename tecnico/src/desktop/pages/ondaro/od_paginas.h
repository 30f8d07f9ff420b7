#pragma once

#include <QtGlobal>

#include <functional>

class OdApi;
class QWidget;

// The pages the panel shows in its content area besides the equipment list. Each is made afresh
// whenever the panel shows it and dropped when the panel leaves it.
struct OdPaginas {
    // One attendance; `aoVoltar` leaves it and reloads the panel.
    std::function<QWidget*(OdApi& api, qint64 sessaoId, std::function<void()> aoVoltar)> atendimento;
    // The file library.
    std::function<QWidget*(OdApi& api)> biblioteca;
    // The technicians; `aoAbrirSessao` shows one of their open attendances.
    std::function<QWidget*(OdApi& api, std::function<void(qint64)> aoAbrirSessao)> tecnicos;
};

// The console's own pages.
OdPaginas odPaginasPadrao();
