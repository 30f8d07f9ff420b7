// The file-transfer page's job list: one painted card per row of the session's job table, with
// the job's direction, name, status, progress and its Resume and Delete buttons (icons whose
// texts show as tooltips).
#pragma once

#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>

class WindowContext;

class JobCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobCardDelegate)

public:
    enum class Button { none, resume, remove };

    // Where a card puts its parts inside the row's rectangle.
    struct Layout {
        QRect card;
        QRect icon;
        QRect name;
        QRect status;
        QRect progress; // empty unless the row shows a progress bar
        QRect resume;   // empty unless the row offers Resume
        QRect remove;
    };

    JobCardDelegate(WindowContext& ctx, QObject* parent = nullptr);

    // The index must belong to a JobController.
    Layout layout(const QRect& rect, const QModelIndex& index, const QWidget* widget) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

Q_SIGNALS:
    void resumeClicked(int jobId);
    void deleteClicked(int jobId);

private:
    Button buttonAt(const Layout& l, const QPoint& pos) const;
    void paintButton(QPainter* painter, const QRect& rect, const QString& icon, bool hovered, bool pressed,
                     const QWidget* widget) const;

    WindowContext& m_ctx;
    // The button under the pointer and the one pressed, by job id.
    int m_hoverJob = -1;
    Button m_hover = Button::none;
    int m_pressedJob = -1;
    Button m_pressed = Button::none;
};
