/*
 * Holds a session's quality-overlay and recording state for the toolbar. The quality model reads
 * its toggle from the engine and folds quality events in through applyQualityStatus. The recording
 * model only asks the engine to start or stop, and learns the outcome through updateStatus.
 */
#include "models/quality_monitor_model.h"

#include "common/session_displays.h"
#include "common/window_context.h"
#include "common/platform_model.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

QualityMonitorModel::QualityMonitorModel(FFI* parent)
    : parent(parent)
{
}

QCoro::Task<void> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId)
{
    if (!parent) {
        co_return;
    }
    // The await can outlive this model, so the guard is checked before m_show is touched.
    QPointer<QualityMonitorModel> self(this);
    const QString option = QStringLiteral("show-quality-monitor");
    const std::optional<bool> on = co_await parent->context().engine().sessionGetToggleOption(sessionId, option);
    if (!self) {
        co_return;
    }
    // A missing option counts as off.
    const bool show = on.value_or(false);
    if (show != m_show) {
        m_show = show;
        Q_EMIT changed();
    }
}

void QualityMonitorModel::updateQualityStatus(const QJsonObject& evt)
{
    // Without a parent bundle displays stays empty, which makes applyQualityStatus clear fps.
    std::optional<QualityDisplays> displays;
    if (parent) {
        const PeerInfo& pi = parent->ffiModel.pi;
        displays = QualityDisplays{pi.currentDisplay, int(pi.displays.size())};
    }
    if (applyQualityStatus(m_data, evt, displays)) {
        Q_EMIT changed();
    }
}

RecordingModel::RecordingModel(FFI* parent)
    : parent(parent)
{
}

QCoro::Task<void> RecordingModel::toggle()
{
    if (!parent) {
        co_return;
    }
    // Guards the bundle across the video refresh, since the engine call after it still needs it.
    QPointer<FFI> bundle = parent;
    const QUuid sessionId = bundle->sessionId();
    // recording itself is left alone here; the engine's status event sets it through updateStatus.
    const bool start = !recording;
    if (start) {
        const PeerInfo& pi = bundle->ffiModel.pi;
        co_await sessionRefreshVideo(bundle->context().platformFFI(), sessionId, pi.currentDisplay,
                                     int(pi.displays.size()));
        if (!bundle) {
            co_return;
        }
    }
    co_await bundle->context().engine().sessionRecordScreen(sessionId, start);
}

void RecordingModel::updateStatus(bool status)
{
    recording = status;
    Q_EMIT changed();
}
