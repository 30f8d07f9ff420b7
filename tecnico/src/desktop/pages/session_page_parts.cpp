/*
 * Holds what the remote and camera pages share: reading their start arguments, the per-window maps
 * that say whether a disposed page ends its session, the mount and first-frame steps, the picture
 * layers, the mobile-actions bar and the end of a session bundle. Both close-session maps live in
 * the window's object registry, one holder per tag, made on first use. A gone page's bundle passes
 * through keepClosingBundle. disposeSessionBundle then awaits its textures and session, and calls
 * releaseClosingBundle, whose answer decides whether the peer's shared states go too.
 */
#include "desktop/pages/session_page_parts.h"

#include <QJsonArray>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "common/checked_json.h"
#include "common/object_registry.h"
#include "common/shared_state.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "desktop/widgets/draggable.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"

namespace {

using checkedjson::optionalBool;
using checkedjson::optionalInt;
using checkedjson::optionalText;

// A window's map, kept in its registry under the kind's tag.
class CloseSessionOnDispose final : public QObject {
public:
    QHash<QString, bool> map;
};

// Returns the holder's map under the tag, adopting a new empty holder on the first call, so every
// later call for the same window and tag gets the same map for as long as the registry keeps it.
QHash<QString, bool>& mapTagged(WindowContext& ctx, const QString& tag)
{
    if (auto* held = ctx.registry().find<CloseSessionOnDispose>(tag)) {
        return held->map;
    }
    return ctx.registry().adopt(std::make_unique<CloseSessionOnDispose>(), tag)->map;
}

} // namespace

// Absent keys leave their fields unset. An absent or non-text "id" gives an empty id.
SessionPageArgs SessionPageArgs::fromJson(const QJsonObject& p)
{
    SessionPageArgs a;
    a.id = p.value(QStringLiteral("id")).toString();
    if (const std::optional<QString> sid = optionalText(p, "session_id")) {
        // Text that does not parse as a UUID gives a null QUuid, so "abc" throws instead of
        // leaving sessionId unset.
        const QUuid uuid(*sid);
        if (uuid.isNull()) {
            throw std::invalid_argument("Invalid session id: " + sid->toStdString());
        }
        a.sessionId = uuid;
    }
    a.tabWindowId = optionalInt(p, "tab_window_id");
    a.display = optionalInt(p, "display");
    // Read only when it is an array. Elements that are not numbers become 0, so [1, "x"] gives [1,
    // 0].
    if (p.value(QStringLiteral("displays")).isArray()) {
        QList<int> displays;
        for (const QJsonValue& d : p.value(QStringLiteral("displays")).toArray()) {
            displays << d.toInt();
        }
        a.displays = displays;
    }
    a.password = optionalText(p, "password");
    // Unlike the other texts, an absent login method becomes an empty string, not nullopt.
    a.loginMethod = optionalText(p, "loginMethod").value_or(QString());
    a.switchUuid = optionalText(p, "switch_uuid");
    a.connToken = optionalText(p, "connToken");
    a.forceRelay = optionalBool(p, "forceRelay");
    a.isSharedPassword = optionalBool(p, "isSharedPassword");
    return a;
}

// id, sessionId, switchUuid and connToken are not part of the start options; the caller passes
// them on its own.
SessionStartOptions SessionPageArgs::startOptions() const
{
    SessionStartOptions o;
    o.password = password;
    o.isSharedPassword = isSharedPassword;
    o.loginMethod = loginMethod;
    o.forceRelay = forceRelay;
    o.tabWindowId = tabWindowId;
    o.display = display;
    o.displays = displays;
    return o;
}

QHash<QString, bool>& closeSessionOnDispose(WindowContext& ctx)
{
    return mapTagged(ctx, QStringLiteral("remote"));
}

QHash<QString, bool>& viewCameraCloseSessionOnDispose(WindowContext& ctx)
{
    return mapTagged(ctx, QStringLiteral("viewCamera"));
}

// step never sets m_mounted itself. Until the caller calls markMounted, each parent change with a
// parent answers mount again. A show before mounting gives none and does not use up the first
// frame.
PageLifecycle::Step PageLifecycle::step(const QWidget& page, const QEvent& event)
{
    if (event.type() == QEvent::ParentChange && page.parentWidget() && !m_mounted) {
        return Step::mount;
    }
    if (event.type() == QEvent::Show && m_mounted && !m_shownOnce) {
        m_shownOnce = true;
        return Step::firstFrame;
    }
    return Step::none;
}

void makePageSurface(QWidget& page)
{
    page.setAutoFillBackground(true);
    QPalette black = page.palette();
    black.setColor(QPalette::Window, Qt::black);
    page.setPalette(black);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
}

// A null bundle counts like a peer that has not described itself. Without an opened display
// either, the answer is 0.
int pageCurrentDisplay(const FFI* ffi, std::optional<int> opened)
{
    if (ffi && ffi->ffiModel.pi.isSet) {
        return ffi->ffiModel.pi.currentDisplay;
    }
    return opened.value_or(0);
}

// A second registration replaces the first, whatever its key.
void ImageHoverSlot::registerHandler(const QString& key, std::function<void(bool)> handler)
{
    m_key = key;
    m_handler = std::move(handler);
}

void ImageHoverSlot::unregisterHandler(const QString& key)
{
    // A stale key leaves a newer registration in place.
    if (m_key == key) {
        m_key.reset();
        m_handler = {};
    }
}

void ImageHoverSlot::notify(bool over) const
{
    if (!m_handler) {
        return;
    }
    try {
        m_handler(over);
    } catch (...) {
    }
}

void PictureLayers::place()
{
    for (QWidget* w : {image, cursor}) {
        if (w) {
            w->setGeometry(rect());
        }
    }
    if (quality) {
        // As wide as it may be, 10 px from the top and right edges.
        const QSize q = quality->sizeHint().boundedTo(QSize(std::max(width() - 10, 0), height()));
        // With width 300 and a 120x20 hint, the overlay goes to x 300-120-10 = 170, y 10. With
        // width 50 it is cut to 40 wide, at x 0.
        quality->setGeometry(width() - q.width() - 10, 10, q.width(), q.height());
        // Keeps the overlay above the image and the cursor.
        quality->raise();
    }
}

bool PictureLayers::event(QEvent* event)
{
    // Qt posts this when a child's size hint changes, which a resize would not catch.
    if (event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::event(event);
}

void PictureLayers::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void syncMobileActions(FFI& ffi, bool wanted, QPointer<QWidget>& bar, QWidget* parent)
{
    // Acts only on a change; a bar that is already in the wanted state is left alone.
    if (wanted && !bar) {
        // Guarded, so the bar's close action does nothing once the bundle is gone.
        QPointer<FFI> bundle(&ffi);
        bar = makeMobileActionsOverlayEntry(
            [bundle] {
                if (bundle) {
                    bundle->dialogManager.setMobileActionsOverlayVisible(false);
                }
            },
            ffi, parent);
        ffi.dialogManager.mobileActionsOverlayEntry = bar;
        bar->show();
        bar->raise();
    } else if (!wanted && bar) {
        // Its own hide button may be the caller.
        bar->hide();
        bar->deleteLater();
        // Cleared at once, so the next wanted call builds a fresh bar instead of reusing the one
        // pending deletion.
        bar = nullptr;
    }
}

namespace {

QString closingRegistryTag(const FFI* ffi)
{
    // Derived from the bundle's address, so two live bundles never share it.
    return QStringLiteral("closing_session_%1").arg(quintptr(ffi), 0, 16);
}

} // namespace

void keepClosingBundle(ObjectRegistry& registry, std::unique_ptr<FFI> ffi, const QString& tag)
{
    // Taken before the move, which empties ffi.
    FFI* raw = ffi.get();
    registry.adopt<FFI>(std::move(ffi), closingRegistryTag(raw));
    registry.put<FFI>(raw, tag);
}

bool releaseClosingBundle(ObjectRegistry& registry, const FFI* ffi, const QString& tag)
{
    // Compared before any removal, so a newer page's entry under the same tag is kept.
    const bool stillRegistered = registry.find<FFI>(tag) == ffi;
    if (stillRegistered) {
        registry.remove<FFI>(tag);
    }
    // The private tag is always dropped, and with it the owned bundle.
    registry.remove<FFI>(closingRegistryTag(ffi));
    return stillRegistered;
}

QCoro::Task<void> disposeSessionBundle(QPointer<WindowContext> ctx, QPointer<FFI> ffi, QString peer, bool closeSession,
                                       PageKind kind)
{
    if (!ffi) {
        co_return;
    }
    try {
        if (kind == PageKind::viewCamera) {
            co_await ffi->textureModel.onViewCameraPageDispose(closeSession);
        } else {
            co_await ffi->textureModel.onRemotePageDispose(closeSession);
        }
        // Checked again because the bundle may be gone after the first await.
        if (ffi) {
            co_await ffi->close(closeSession);
        }
    } catch (const std::exception& e) {
        // A failure is logged, and the dialogs and the registry are still cleaned up below.
        qCWarning(lcSession).noquote() << "Failed to close the session: " + QString::fromUtf8(e.what());
    }
    if (!ctx || !ffi) {
        co_return;
    }
    // Dismissed before the release, which destroys the bundle.
    ffi->dialogManager.dismissAll();
    if (releaseClosingBundle(ctx->registry(), ffi, peer)) {
        // A newer tab of the same peer keeps its shared states.
        removeSharedStates(*ctx, peer);
    }
}
