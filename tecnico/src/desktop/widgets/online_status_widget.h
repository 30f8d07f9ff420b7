// The one-line status of the incoming-connection service: a coloured dot, the status text, a
// "Start service" link while the service is stopped and the public-server note. It writes the
// window's service status and video-connection count.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "common/state_model.h"

class ObservableBool;
class PollTicket;
class QLabel;
class QPushButton;
class SingleFlightPoll;
class WindowContext;

// The registry tag of the home page's service-stopped flag (ObservableBool).
inline constexpr const char* kStopServiceTag = "stop-service";

class OnlineStatusWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnlineStatusWidget)

public:
    explicit OnlineStatusWidget(WindowContext& ctx, QWidget* parent = nullptr);
    ~OnlineStatusWidget() override;

    QColor dotColor() const { return m_dotColor; }
    QString statusText() const;
    QPushButton* startServiceLink() const { return m_startService; }
    QPushButton* publicServerNote() const { return m_setupServer; }

Q_SIGNALS:
    // Runs each time the status text is built, before it shows.
    void statusBuilt();

private:
    QCoro::Task<void> updateStatus(PollTicket ticket);
    void rebuild();
    bool serviceStopped() const;

    WindowContext& m_ctx;
    bool m_incomingOnly;
    QPointer<ObservableBool> m_stopService;
    bool m_usingPublicServer = true;
    QColor m_dotColor;
    QWidget* m_dot;
    QLabel* m_text;
    QPushButton* m_startService;
    QWidget* m_note;
    QPushButton* m_setupServer;
    SingleFlightPoll* m_poll;
};
