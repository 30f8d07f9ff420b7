// The connection manager's side page for a file-transfer client: what the selected client did
// with this computer's files, one card per log row, newest last. Cards update in place as the
// log changes.
#pragma once

#include <QList>
#include <QWidget>

#include "models/cm_file_model.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class WindowContext;

// One row: the action's picture and label, then the file and, for a transfer, its sizes,
// speed, state and progress.
class FileTransferLogCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTransferLogCard)

public:
    FileTransferLogCard(WindowContext& ctx, QWidget* parent = nullptr);
    void setRow(const CmFileLog& row);

private:
    WindowContext& m_ctx;
    QWidget* m_action = nullptr;
    QLabel* m_actionIcon = nullptr;
    QLabel* m_actionText = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_speed = nullptr;
    QLabel* m_state = nullptr;
    QProgressBar* m_progress = nullptr;
    CmFileAction m_shownAction = CmFileAction::none;
    bool m_actionShown = false;
};

class FileTransferLogPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTransferLogPage)

public:
    // Shows the log of the window's global bundle's file model.
    explicit FileTransferLogPage(WindowContext& ctx, QWidget* parent = nullptr);
    QList<FileTransferLogCard*> cards() const { return m_cards; }

private:
    void refresh();

    WindowContext& m_ctx;
    QStackedWidget* m_views = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<FileTransferLogCard*> m_cards;
};
