// The body of the update download dialog: it starts the download in the engine, polls its
// progress every 300 ms into a bar, and when the file is complete asks, with a box that confirms
// itself after 5 seconds, to update now. Failures end in the download error dialog.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "common/geometry.h"
#include "common/window_clock.h"

class QJsonObject;
class QProgressBar;
class WindowContext;

class UpdateProgress final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateProgress)

public:
    static constexpr int kPollMs = 300;
    // Unreadable answers that are tolerated; the next one ends the download.
    static constexpr int kMaxReadFailures = 3;
    // An engine whose answer stays the same this long is taken for stalled.
    static constexpr qint64 kStallMs = 5 * 60 * 1000;

    UpdateProgress(WindowContext& ctx, QString pageLink, QString fileLink,
                   std::shared_ptr<SimpleWrapper<QString>> downloadIdHolder,
                   std::shared_ptr<SimpleWrapper<std::function<void()>>> cancelHookHolder, QWidget* parent = nullptr);
    ~UpdateProgress() override;

    // The engine's "download-new-version" event: an id starts the poll, anything else fails.
    void handleDownloadNewVersion(const QJsonObject& event);
    // Stops the poll; the download itself goes on in the engine.
    void cancelQueryTimer();

    bool polling() const { return bool(m_pollTimer); }
    std::optional<qint64> totalBytes() const { return m_totalBytes; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    int readFailures() const { return m_readFailures; }
    QProgressBar* bar() const { return m_bar; }

private:
    void armPoll();
    void updateDownloadData();
    void redraw();
    void updateMsgBox();
    void onError(const QString& error);

    WindowContext& m_ctx;
    QString m_pageLink;
    QString m_fileLink;
    std::shared_ptr<SimpleWrapper<QString>> m_downloadId;
    ClockTimerHandle m_pollTimer;
    std::optional<qint64> m_totalBytes;
    qint64 m_receivedBytes = 0;
    bool m_isFinished = false;
    int m_readFailures = 0;
    QString m_lastAnswer;
    qint64 m_lastChangeMs = 0;
    QProgressBar* m_bar;
};
