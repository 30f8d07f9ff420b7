// The quality overlay's state, recording and elevation of a session: the toolbar and the
// overlays rebuild when a model says it changed.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include "models/quality_monitor.h"

class FFI;

class QualityMonitorModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QualityMonitorModel)
public:
    explicit QualityMonitorModel(FFI* parent);

    QPointer<FFI> parent;

    bool show() const { return m_show; }
    const QualityMonitorData& data() const { return m_data; }

    // The overlay follows the session toggle "show-quality-monitor"; says so only on a change.
    QCoro::Task<void> checkShowQualityMonitor(QUuid sessionId);
    // "update_quality_status"; a malformed event says nothing.
    void updateQualityStatus(const QJsonObject& evt);

Q_SIGNALS:
    void changed();

private:
    bool m_show = false;
    QualityMonitorData m_data;
};

class RecordingModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingModel)
public:
    explicit RecordingModel(FFI* parent);

    QPointer<FFI> parent;
    // Changes only with "record_status".
    bool recording = false;

    // Starts (after refreshing the video) or stops recording in the engine.
    QCoro::Task<void> toggle();
    void updateStatus(bool status);

Q_SIGNALS:
    void changed();
};

// Whether this viewer may ask the peer for elevated rights.
class ElevationModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElevationModel)
public:
    ElevationModel() = default;

    bool canElevate = false;
    // The peer's portable service runs.
    bool running = false;

    // Windows peers without secure attention sequence support; says nothing.
    void onPeerInfo(const QString& platform, bool sasEnabled)
    {
        canElevate = platform == u"Windows" && !sasEnabled;
        running = false;
    }
};
