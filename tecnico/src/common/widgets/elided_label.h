// A one-line label that cuts a text too long for its width with an ellipsis, the whole text in
// its tooltip. It asks for no more width than a few characters, so a long name never widens
// the row it sits in.
#pragma once

#include <QLabel>

class ElidingLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidingLabel)

public:
    explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
