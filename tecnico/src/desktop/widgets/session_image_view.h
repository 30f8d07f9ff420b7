// Paints a session's current frame where its canvas places it, and gives the canvas the
// window's geometry: it follows its parent's size, recomputes the view style after resizes and
// arms edge scrolling while the pointer is over it.
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include "models/view_hosts.h"

class FFI;

// One scroll bar as the canvas model's scroll controller.
class ScrollBarController final : public ScrollController {
public:
    explicit ScrollBarController(QScrollBar* bar) : m_bar(bar) {}
    std::optional<ScrollPosition> position() const override;
    void jumpTo(double offset) override;

private:
    QPointer<QScrollBar> m_bar;
};

class SessionImageView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionImageView)

public:
    // Covers `parent`; stays below its siblings until the first frame arrives.
    SessionImageView(FFI& ffi, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void imageChanged();

    QPointer<FFI> m_ffi;
};
