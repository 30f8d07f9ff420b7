#pragma once

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "desktop/pages/ondaro/od_area.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// One choice of a drop-down or a set of radio entries.
struct OdOpcao {
    QString titulo;
    QVariant valor;
    QString explicacao;  // radio entries only: a line under the title
};

// A console dialog: the title, rows added in order (they scroll when taller than the tab), then
// "Cancelar" and a confirm button. The confirm button closes it with the values of its named
// fields, read at that moment, so callers never touch widgets that are on their way out. Texts
// are shown as they are, never as markup, since they may carry names from the server.
class OdFormulario final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdFormulario)

public:
    // `largura` 0: as wide as the content needs, up to 500.
    OdFormulario(const QString& titulo, int largura, OdDialogos::Fechar fechar, QWidget* parent = nullptr);

    QLabel* texto(const QString& texto, bool pequeno = false);
    // A labelled text field; its value is its text as typed.
    QLineEdit* campo(const QString& chave, const QString& rotulo, const QString& valor = {});
    // A labelled drop-down preset to `atual` (nothing chosen when no choice has that value);
    // its value is the chosen choice's, or an invalid QVariant when none is chosen.
    QComboBox* escolha(const QString& chave, const QString& rotulo, const QList<OdOpcao>& opcoes,
                       const QVariant& atual = {});
    // A labelled check box with an optional line under it; its value is whether it is ticked.
    QCheckBox* marca(const QString& chave, const QString& rotulo, bool marcado, const QString& explicacao = {});
    // A labelled text box of that many lines; its value is its text as typed.
    QPlainTextEdit* areaTexto(const QString& chave, const QString& rotulo, int linhas);
    // A labelled row of any kind: `campo` under the label (which names `foco`, else `campo`), its
    // value read by `leitor` when the form closes.
    void linha(const QString& chave, const QString& rotulo, QWidget* campo, std::function<QVariant()> leitor,
               QWidget* foco = nullptr);
    // Radio entries with their explanations, `atual` checked.
    QButtonGroup* radios(const QString& chave, const QList<OdOpcao>& opcoes, const QVariant& atual);
    // "Cancelar" (closes with nothing) and the filled confirm button, which it returns.
    QPushButton* botoes(const QString& confirmar);
    // Which field takes the keys when the dialog opens (the first field otherwise).
    void focar(QWidget* campo) { setFocusProxy(campo); }

    QVariantMap valores() const;

private:
    QVBoxLayout* m_externo;
    QVBoxLayout* m_layout;  // the rows, inside the scrolling area
    OdDialogos::Fechar m_fechar;
    QMap<QString, std::function<QVariant()>> m_leitores;
};

// Shows a form built by `montar` in the dialog layer above the context; yields its values when
// it was confirmed, nothing when it was cancelled, dismissed (Escape, a click outside) or there
// is no layer.
// A drop-down that keeps its form's width whatever its items: a long name is cut with an ellipsis
// and shown whole in the tooltip.
QComboBox* odEscolha(QWidget* parent);

QCoro::Task<std::optional<QVariantMap>> odFormulario(QWidget* contexto, QString titulo, int largura,
                                                      std::function<void(OdFormulario&)> montar);
