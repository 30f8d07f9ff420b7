// What the remote-desktop page and the camera page have in common: their start arguments, what
// the tab page reaches through them, the toolbar's image-hover slot, the layout of the picture
// with its quality overlay, the mobile-actions bar, and the end of a session bundle (whose keeping
// while it closes every session page shares).
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "models/session_dialogs.h"

class FFI;
class ObjectRegistry;
class ToolbarState;
class WindowContext;
struct SessionStartOptions;

// The named values of a session page, from a start argument or the call that opens a tab.
struct SessionPageArgs {
    QString id;
    std::optional<QUuid> sessionId{};
    std::optional<int> tabWindowId{};
    std::optional<int> display{};
    std::optional<QList<int>> displays{};
    std::optional<QString> password{};
    QString loginMethod{};
    // Remote-desktop sessions only.
    std::optional<QString> switchUuid{};
    // Camera sessions only.
    std::optional<QString> connToken{};
    std::optional<bool> forceRelay{};
    std::optional<bool> isSharedPassword{};

    // Throws std::invalid_argument when "session_id" is there but no UUID.
    static SessionPageArgs fromJson(const QJsonObject& params);
    // The session's start values common to both kinds.
    SessionStartOptions startOptions() const;
};

// A session tab's page as its tab page reaches it.
class SessionTabPageView : public SessionBundleSource {
public:
    // The session bundle; null until the tab took the page in.
    virtual FFI* ffi() const = 0;
    FFI* sessionBundle() const final { return ffi(); }
    virtual QUuid sessionId() const = 0;
    virtual ToolbarState* toolbarState() const = 0;
};

// Remote pages of the window: whether a page's disposal ends its peer's session (no entry: it
// does). A tab whose session moves to another window is marked false.
QHash<QString, bool>& closeSessionOnDispose(WindowContext& ctx);
// The camera pages' own map, apart from the remote pages'.
QHash<QString, bool>& viewCameraCloseSessionOnDispose(WindowContext& ctx);

// A session page's life in its tab. It mounts when the tab host takes it in: a page made for a
// peer whose tab is open is dropped unmounted and starts nothing. Its first frame is its first
// show once mounted.
class PageLifecycle {
public:
    enum class Step { none, mount, firstFrame };
    // What the page's event means.
    Step step(const QWidget& page, const QEvent& event);
    void markMounted() { m_mounted = true; }
    bool mounted() const { return m_mounted; }

private:
    bool m_mounted = false;
    bool m_shownOnce = false;
};

// Black behind the picture, and a layout without margins for the page's layers.
void makePageSurface(QWidget& page);
// The display a page shows: the peer's current one once it described itself, until then the
// one its tab was opened for.
int pageCurrentDisplay(const FFI* ffi, std::optional<int> opened);

// The one handler the session toolbar registers to hear the pointer enter and leave the image.
class ImageHoverSlot {
public:
    void registerHandler(const QString& key, std::function<void(bool)> handler);
    // Forgets the handler only when the key is the one held.
    void unregisterHandler(const QString& key);
    // Errors of the handler are the toolbar's own: they are dropped.
    void notify(bool over) const;

private:
    std::optional<QString> m_key;
    std::function<void(bool)> m_handler;
};

// The picture filling the area, with the quality overlay 10 px from its top right corner (and,
// in the remote page, the remote cursor over the picture).
class PictureLayers final : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* image = nullptr;
    QWidget* cursor = nullptr;
    QWidget* quality = nullptr;

    void place();

protected:
    // A layer asking for another size (the quality overlay in a new font) is placed again.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// Shows or drops an Android peer's mobile-actions bar in `parent` as `wanted` says; `bar` is the
// page's current bar.
void syncMobileActions(FFI& ffi, bool wanted, QPointer<QWidget>& bar, QWidget* parent);

// Hands a gone page's bundle to the registry while its session closes. It is owned under a tag of
// its own, and still found under the page's `tag` until a page opened meanwhile for the same peer
// registers its bundle there (which must not destroy this one before its session closed).
void keepClosingBundle(ObjectRegistry& registry, std::unique_ptr<FFI> ffi, const QString& tag);
// Destroys a bundle kept by keepClosingBundle once its session closed; drops the page's `tag` only
// if no newer page took it, and says whether it did.
bool releaseClosingBundle(ObjectRegistry& registry, const FFI* ffi, const QString& tag);

// Which of the session's textures go with its page.
enum class PageKind { remote, viewCamera };

// Ends the bundle's life after its page went: textures, then the session (unless another window
// took it over), its dialogs, then the registry entry and the peer's shared states (unless a newer
// page of the peer registered its own bundle).
QCoro::Task<void> disposeSessionBundle(QPointer<WindowContext> ctx, QPointer<FFI> ffi, QString peer, bool closeSession,
                                       PageKind kind);
