// The right end of every window's bar: the hidden-tabs drop-down, the host's tail and the
// minimise, maximise/restore and close buttons, all made of one small icon button.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class DesktopTab;
class DesktopTabController;
class QHBoxLayout;
class WindowContext;

class ActionIcon : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionIcon)

public:
    // `message` is a text key, translated when shown; an empty one shows no tooltip. Without
    // `onTap` the button is inactive and grey.
    ActionIcon(const QString& message, const QString& icon, std::function<void()> onTap, bool isClose = false,
               int iconSize = 12, int boxSize = 27, QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    void setMessage(const QString& message);
    void setOnTap(std::function<void()> onTap);
    // Runs when the pointer goes down, before the click, with its global position.
    std::function<void(QPoint globalPos)> onTapDown;

    const QString& icon() const { return m_icon; }
    const QString& message() const { return m_message; }
    bool isActive() const { return static_cast<bool>(m_onTap); }
    bool hovered() const { return m_hovered; }
    QColor backgroundColor() const;
    QColor glyphColor() const;
    // The translated tooltip.
    QString tooltipText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_message;
    QString m_icon;
    std::function<void()> m_onTap;
    bool m_isClose;
    int m_iconSize;
    int m_boxSize;
    bool m_hovered = false;
    bool m_pressed = false;
    QTimer m_tooltipTimer;
};

// The session windows' new-connection button: brings the main window to the front.
class AddButton final : public ActionIcon {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddButton)

public:
    explicit AddButton(WindowContext& ctx, QWidget* parent = nullptr);
};

class WindowActionPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowActionPanel)

public:
    explicit WindowActionPanel(DesktopTab& host, QWidget* parent = nullptr);

    ActionIcon* dropDown() const { return m_dropDown; }
    ActionIcon* minimizeButton() const { return m_minimize; }
    ActionIcon* maximizeButton() const { return m_maximize; }
    ActionIcon* closeButton() const { return m_close; }
    // The last menu of hidden tabs, while it is open.
    QWidget* dropDownMenu() const { return m_menu; }

    // The drop-down shows when the host's type offers it, it has more than one tab, and some
    // tab is hidden.
    bool showTabDowndown() const;
    QStringList existingInvisibleTab() const;
    void refresh();

private:
    void openDropDown(QPoint globalPos);
    void onClose();

    DesktopTab& m_host;
    QHBoxLayout* m_layout;
    ActionIcon* m_dropDown = nullptr;
    ActionIcon* m_minimize = nullptr;
    ActionIcon* m_maximize = nullptr;
    ActionIcon* m_close = nullptr;
    QPoint m_dropDownPos;
    QPointer<QWidget> m_menu;
};
