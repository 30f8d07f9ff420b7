#pragma once

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// The console tab's message area: its content fills it, and a transient bar at the bottom shows
// one notice at a time (a newer notice replaces the one on screen). The root page gives the
// whole tab one; odAviso finds the nearest above its context.
class OdAreaMensagens final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdAreaMensagens)

public:
    explicit OdAreaMensagens(QWidget* parent = nullptr);

    // Shows `conteudo` in place of the current content, which is discarded.
    void setConteudo(QWidget* conteudo);
    QWidget* conteudo() const { return m_conteudo; }

    void mostrarAviso(const QString& texto, bool erro);
    // The text on screen, "" when no notice is shown.
    QString avisoAtual() const;
    bool avisoDeErro() const { return m_avisoErro; }
    // How long a notice stays: 3 s, and 6 s for errors; tests shorten them.
    void setDuracoes(std::chrono::milliseconds normal, std::chrono::milliseconds erro);

    static OdAreaMensagens* de(QWidget* contexto);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void posicionarAviso();

    QVBoxLayout* m_layout;
    QPointer<QWidget> m_conteudo;
    QLabel* m_aviso;
    bool m_avisoErro = false;
    QTimer m_prazoAviso;
    std::chrono::milliseconds m_duracao{3000};
    std::chrono::milliseconds m_duracaoErro{6000};
};

// A layer over a host widget where the console shows its modal dialogs, awaited with co_await
// (never a nested event loop). It stands in for the window's dialog manager inside the tab.
class OdDialogos final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdDialogos)

public:
    // Closes the dialog with a result; nothing means dismissed. A second call does nothing.
    using Fechar = std::function<void(std::optional<QVariant>)>;

    explicit OdDialogos(QWidget* hospedeiro);

    // Shows what the builder makes, centred over a mask, and yields its result. A click on the
    // mask or Escape dismisses it when allowed; a dialog whose layer goes away is dismissed.
    QCoro::Task<std::optional<QVariant>> mostrar(std::function<QWidget*(Fechar)> construtor,
                                                 bool fecharAoClicarFora = false, bool fecharComEsc = false);

    int abertos() const;
    // Dismisses every open dialog, as a click outside would.
    void fecharTodos();
    // The topmost open dialog, or null.
    QWidget* dialogoAtual() const;

    // The layer of the nearest host above the context (the context's own included).
    static OdDialogos* de(QWidget* contexto);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
};
