// The Display tab of the settings: the defaults every new outgoing session starts with, and the
// privacy-mode implementation. It keeps no values: each build reads them all from the engine.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QVBoxLayout;
class WindowContext;

class DisplayTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DisplayTab)

public:
    explicit DisplayTab(WindowContext& ctx, QWidget* parent = nullptr);
    void rebuild();

private:
    // Stores a user-default option (or a server option), then builds the tab again; a failed
    // write is logged and the tab keeps what it shows.
    void store(const QString& key, const QString& value, bool server = false);
    static QCoro::Task<void> storeThenRebuild(QPointer<DisplayTab> self, WindowContext* ctx, QString key, QString value,
                                              bool server);

    WindowContext& m_ctx;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_cards;
};
