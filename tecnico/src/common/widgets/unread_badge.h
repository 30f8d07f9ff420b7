#pragma once

#include <QIcon>
#include <QLabel>
#include <QPointer>

#include "common/observable.h"

// A red circle with the count in white, hidden while the count is below 1; follows the count.
class UnreadBadge final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnreadBadge)

public:
    // An absent count counts as 0.
    UnreadBadge(ObservableInt* count, int size, int fontSize, QWidget* parent = nullptr);

private:
    void update(int count);
};

QWidget* unreadMessageCountBuilder(ObservableInt* count, int size = 16, int fontSize = 10, QWidget* parent = nullptr);

// The icon (the chat icon when none is given) with a 12-pixel badge, font size 8, pinned to
// its top-right corner.
QWidget* unreadTopRightBuilder(ObservableInt* count, const QIcon& icon = {}, QWidget* parent = nullptr);
