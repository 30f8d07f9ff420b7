#pragma once

#include <QWidget>

class WindowContext;

// The connection-manager window's root. Until the connection manager exists it shows the bar it
// has while no client is connected: the application icon, and a close button that closes the
// window at once.
class DesktopServerPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopServerPage)

public:
    explicit DesktopServerPage(WindowContext& ctx, QWidget* parent = nullptr);
    QWidget* closeButton() const { return m_close; }

private:
    QWidget* m_close;
};
