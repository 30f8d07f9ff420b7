// Items at their own size in rows that wrap at the width.
#pragma once

#include <QLayout>
#include <QList>

class FlowLayout final : public QLayout {
public:
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override { m_items << item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the rows take at the rect's width; places the items unless only measuring.
    int place(const QRect& rect, bool measureOnly) const;

    QList<QLayoutItem*> m_items;
    int m_h;
    int m_v;
};
