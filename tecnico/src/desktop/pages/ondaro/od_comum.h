#pragma once

#include <QColor>
#include <QIcon>
#include <QJsonValue>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

#include <QPalette>

#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_valor.h"

class QAbstractButton;
class QPushButton;
class QToolButton;

// The helpers every console page shares: dates, status labels, notices, the confirmation dialog
// and the standard way of running a server call.

inline constexpr QRgb kOdVerde = 0xFF2EB872;
inline constexpr QRgb kOdVermelho = 0xFFE84D4D;
inline constexpr QRgb kOdCinza = 0xFFBDBDBD;
inline constexpr QRgb kOdAzul = 0xFF1E88E5;
// Waiting, and the neutral states of an attendance.
inline constexpr QRgb kOdLaranja = 0xFFF5A623;
inline constexpr QRgb kOdAzulCinza = 0xFF607D8B;

// Sets a sheet built from the window theme's palette, and again whenever the widget reaches a
// window or the theme changes. A sheet's own palette(...) reads the widget's palette, which the
// theme leaves as the application's default (light in both themes).
void odFolhaDoTema(QWidget* widget, std::function<QString(const QPalette&)> folha);
// The same for anything else drawn in the theme's colours: `aplicar` runs with the window theme's
// palette now and whenever the widget reaches a window or the theme changes.
void odSegueOTema(QWidget* widget, std::function<void(const QPalette&)> aplicar);
// An icon button whose glyph is drawn in a colour of the window theme's palette.
void odIconeDoTema(QAbstractButton* botao, const QString& icone, QPalette::ColorRole papel = QPalette::ButtonText);
// A button whose one-line text is cut with an ellipsis to its width, whole in the tooltip; the
// button no longer asks for the text's width.
void odTextoCortado(QAbstractButton* botao, const QString& texto);
// A palette colour as a sheet value.
QString odCor(const QPalette& paleta, QPalette::ColorRole papel);
// What a row under the pointer is filled with: its text colour, faint, readable in both themes.
QString odRealce(const QPalette& paleta);

// A server date-time as local "dd/MM/<year> hh:mm" (the year unpadded); nothing or an empty text
// gives "", a text that is no date comes back unchanged.
QString odData(const QJsonValue& valor);

// A rounded pill: the text in the colour on the same colour at 15 % opacity, never read as markup.
QLabel* odEtiqueta(const QString& texto, QColor cor, QWidget* parent = nullptr);

// The online dot: green only for the boolean true, grey for anything else.
class OdPonto final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdPonto)

public:
    explicit OdPonto(const QJsonValue& online, QWidget* parent = nullptr);
    bool online() const { return m_online; }
    QColor cor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_online;
};

inline OdPonto* odPonto(const QJsonValue& online, QWidget* parent = nullptr)
{
    return new OdPonto(online, parent);
}

// A notice in the message area above the context; nothing when there is none. Errors are red
// and stay longer.
void odAviso(QWidget* contexto, const QString& texto, bool erro = false);

// A modal dialog with "Cancelar" and the confirm button; true only for the confirm button
// (Escape, a click outside or a vanished context give false).
QCoro::Task<bool> odConfirmar(QWidget* contexto, QString titulo, QString texto, QString confirmar);

// A label in the theme's hint colour, at a size in pixels (0: the default size). Its text shows as
// it is, never as markup.
QLabel* odDica(const QString& texto, int tamanhoPx = 12, QWidget* parent = nullptr);

// A tooltip for a text from the server, as the program's rule for outside text draws it: never
// markup, its marks that reorder text shown, its line breaks kept.
QString odDicaLiteral(const QString& texto);

// A server text on a button, a menu entry or a field's label, on one line with its marks: a "&"
// stays a character instead of marking a keyboard shortcut.
QString odSemAtalho(const QString& texto);

// One of the application's icons in a colour, for buttons and labels.
QIcon odIcone(const QString& nome, QColor cor, int tamanho = 18);

enum class OdEstiloBotao { Cheio, Contorno, ContornoVermelho };

// The console's buttons: filled, outlined, or outlined in red for deleting; with an icon by name.
QPushButton* odBotao(const QString& texto, OdEstiloBotao estilo, const QString& icone = {}, QWidget* parent = nullptr);
// A flat icon button known by its tooltip.
QToolButton* odBotaoIcone(const QString& icone, const QString& dica, QColor cor, QWidget* parent = nullptr);

// A card: the title (16, bold) with the actions on its line, then the content (as wide as the card
// when it asks to expand).
class OdCartao final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdCartao)

public:
    OdCartao(const QString& titulo, QWidget* conteudo, const QList<QWidget*>& acoes = {}, QWidget* parent = nullptr);
};

namespace od_detalhe {
template <typename T>
struct Opcional {
    using Tipo = std::optional<T>;
};
template <typename T>
struct Opcional<std::optional<T>> {
    using Tipo = std::optional<T>;
};
} // namespace od_detalhe

// The console's standard error path for a server call: its value, or nothing when it failed, in
// which case the failure is shown as a red notice if the context still exists. Nothing is
// thrown. A call that yields nothing (an empty reply) gives nothing and shows nothing; callers
// skip their follow-up for either.
template <typename T>
QCoro::Task<typename od_detalhe::Opcional<T>::Tipo> odTentar(QWidget* contexto, QCoro::Task<T> chamada)
{
    QPointer<QWidget> guarda(contexto);
    QString falha;
    try {
        co_return co_await chamada;
    } catch (const OdErro& e) {
        falha = e.mensagem;
    } catch (const std::exception& e) {
        falha = QString::fromUtf8(e.what());
    } catch (...) {
        falha = QStringLiteral("Falha desconhecida");
    }
    if (guarda) {
        odAviso(guarda, falha, true);
    }
    co_return std::nullopt;
}
