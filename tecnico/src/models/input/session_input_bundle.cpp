#include "models/input/session_input_bundle.h"

#include <QPointer>

#include "models/ffi_bundle.h"

namespace {

// Holds the bundle weakly: every read of a bundle that is gone answers as for no session.
class FfiInputBundle final : public InputBundle {
public:
    explicit FfiInputBundle(FFI* ffi)
        : m_ffi(ffi)
    {
    }

    bool isClosed() const override { return !m_ffi || m_ffi->closed; }
    QString peerId() const override { return m_ffi ? m_ffi->id : QString(); }
    // A permission the peer has not reported counts as granted.
    bool keyboardPerm() const override
    {
        return m_ffi && m_ffi->ffiModel.permissions->value(QStringLiteral("keyboard"), true);
    }
    bool viewOnly() const override { return m_ffi && m_ffi->ffiModel.viewOnly; }
    bool showMyCursor() const override { return m_ffi && m_ffi->ffiModel.showMyCursor; }
    bool isViewCamera() const override { return m_ffi && m_ffi->connType == ConnType::viewCamera; }
    std::optional<QString> peerPlatform() const override
    {
        return m_ffi ? std::optional<QString>(m_ffi->ffiModel.pi.platform) : std::nullopt;
    }
    QString peerVersion() const override { return m_ffi ? m_ffi->ffiModel.pi.version : QString(); }
    void onShortcutTriggered(const QString& action) override
    {
        if (m_ffi) {
            m_ffi->shortcutModel.onTriggered(action);
        }
    }

private:
    QPointer<FFI> m_ffi;
};

} // namespace

std::shared_ptr<InputBundle> inputBundleOf(FFI* ffi)
{
    return std::make_shared<FfiInputBundle>(ffi);
}
