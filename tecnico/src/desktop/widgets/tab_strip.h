// The strip of tabs in a window's bar, its tab items and the context pop-up.
#pragma once

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class DesktopTab;
class ObservableText;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
struct TabInfo;

class TabItem final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabItem)

public:
    TabItem(DesktopTab& host, const QString& key, QWidget* parent = nullptr);

    const QString& key() const { return m_key; }
    int index() const { return m_index; }
    bool isSelected() const;
    // What the item shows: the label, translated in the main window.
    QString displayedLabel() const { return m_display; }
    bool hovered() const { return m_hovered; }
    bool closeButtonVisible() const;
    bool dividerVisible() const;
    bool showsIcon() const;
    QRect closeButtonRect() const;

    // Takes the tab's place and label again after the strip changed.
    void refresh(int index);
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const TabInfo* tab() const;
    void updateLabel();
    // The tab's icon in the colour of its state; null without both icons.
    QPixmap iconPixmap(bool selected) const;
    // The built icon and label in the colours of the tab's state and the window's theme.
    void showSelection();
    int rowHeight() const;
    int labelWidth() const;
    QRect contentRect() const;

    DesktopTab& m_host;
    QString m_key;
    int m_index = 0;
    bool m_hovered = false;
    bool m_closeHovered = false;
    bool m_pressed = false;
    std::shared_ptr<ObservableText> m_label;
    QString m_display;
    QPointer<QWidget> m_custom;
    // What the tab builder was given and placed; gone when it left them unused.
    QPointer<QLabel> m_builtIcon;
    QPointer<QLabel> m_builtLabel;
};

class TabStrip final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabStrip)

public:
    explicit TabStrip(DesktopTab& host, QWidget* parent = nullptr);

    QList<TabItem*> items() const;
    TabItem* item(const QString& key) const { return m_items.value(key); }
    // Rebuilds the items from the controller's tabs; items keep their key's hover flag.
    void rebuild();
    // Moves the strip as little as needed to show the item, over 300 ms.
    void scrollToItem(int index);
    // Reports the tabs that are less than three quarters visible to the host.
    void updateVisibility();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void animateTo(int offset, int durationMs);

    DesktopTab& m_host;
    QWidget* m_content;
    QHBoxLayout* m_layout;
    QHash<QString, TabItem*> m_items;
    QTimer m_wheelDebounce;
    double m_pendingWheel = 0;
    QPointer<QPropertyAnimation> m_animation;
};

// Shows a menu made by the builder (given the function that closes it) at a global point, over
// the parent's window and kept inside it; it closes itself after 300 s. Returns the function
// that closes it. Without a parent nothing is shown.
std::function<void()> showRightMenu(const std::function<QWidget*(std::function<void()> close)>& builder,
                                    const QPoint& globalPosition, QWidget* parent = nullptr);
