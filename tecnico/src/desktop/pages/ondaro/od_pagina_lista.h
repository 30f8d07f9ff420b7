#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QProgressBar;
class QVBoxLayout;
class QWidget;

// The frame the library and technicians pages share, top to bottom: a busy bar for the first
// load, a header with the title, "Atualizar" and room for the page's buttons, the muted help
// line, then a scrolling list.
struct OdPaginaLista {
    QProgressBar* indicador;
    QHBoxLayout* cabecalho;  // the page's own buttons go at its end
    QVBoxLayout* coluna;     // the whole page, the list's scrolling area last
    QVBoxLayout* lista;
};

OdPaginaLista odPaginaLista(
    QWidget* pagina, const QString& titulo, const QString& ajuda, std::function<void()> atualizar);

// Empties the list for a redraw; what is removed goes away at the next turn of the event loop.
void odLimparLista(QVBoxLayout* lista);
