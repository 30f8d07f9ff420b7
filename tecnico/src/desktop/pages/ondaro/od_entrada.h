#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

class QHBoxLayout;

// A one-line label that shows its text cut with an ellipsis when it is wider than the label;
// text() stays whole.
class OdRotuloCortado final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdRotuloCortado)

public:
    explicit OdRotuloCortado(const QString& texto, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One clickable line of the panel's sidebar: an optional icon, a title cut with an ellipsis, an
// optional subtitle, and widgets at its end; highlighted while it is the one shown.
class OdEntrada final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdEntrada)

public:
    OdEntrada(const QString& titulo, const QString& subtitulo, bool selecionada, QWidget* parent = nullptr);

    void setIcone(const QPixmap& icone);
    // Placed after the title, in the order added.
    void adicionarAoFim(QWidget* widget);

    QString titulo() const { return m_titulo; }
    bool selecionada() const { return m_selecionada; }

Q_SIGNALS:
    void clicada();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_titulo;
    bool m_selecionada;
    QHBoxLayout* m_layout;
    QLabel* m_icone = nullptr;
};
