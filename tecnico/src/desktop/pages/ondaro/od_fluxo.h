#pragma once

#include <QLayout>
#include <QList>

// Places its widgets left to right and wraps them onto new lines when the width runs out, like
// words in a paragraph.
class OdFluxo final : public QLayout {
public:
    explicit OdFluxo(QWidget* parent = nullptr, int espaco = 8);
    ~OdFluxo() override;
    Q_DISABLE_COPY_MOVE(OdFluxo)

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_itens.size()); }
    QLayoutItem* itemAt(int indice) const override;
    QLayoutItem* takeAt(int indice) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& area) override;

private:
    // The height the items take in `area`; placed there when `aplicar`.
    int arrumar(const QRect& area, bool aplicar) const;

    QList<QLayoutItem*> m_itens;
    int m_espaco;
};
