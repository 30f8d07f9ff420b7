#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Thin handles along some edges of a widget that start a system resize of the window when
// pressed. They lie over the widget's content, transparent, and follow its size.
class ResizeBorder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResizeBorder)

public:
    using StartResize = std::function<void(Qt::Edges edges)>;

    ResizeBorder(QWidget* host, StartResize startResize);

    // Each entry is one edge or one corner (two edges).
    void setEdges(const QList<Qt::Edges>& edges);
    const QList<Qt::Edges>& edges() const { return m_edges; }
    void setWidth(int width);
    int width() const { return m_width; }
    void setEnabled(bool enabled);
    // The handle widgets, for tests.
    QList<QWidget*> handles() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();

    QPointer<QWidget> m_host;
    StartResize m_startResize;
    QList<Qt::Edges> m_edges;
    QList<QPointer<QWidget>> m_handles;
    int m_width = 5;
    bool m_enabled = true;
};
