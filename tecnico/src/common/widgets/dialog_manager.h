// The dialogs of one session bundle (or of the window's global bundle): shown as entries of an
// overlay above the page, filed under text tags, each with a result its caller awaits. Never a
// nested event loop.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/observable.h"
#include "common/one_shot.h"
#include "common/widgets/overlay.h"

class WindowContext;

// Runs a change and builds the dialog again from its builder.
using DialogSetState = std::function<void(const std::function<void()>& change)>;

// Closes one dialog with its result (none when omitted). Closing twice changes nothing.
template <typename T>
class DialogClose {
public:
    DialogClose() = default;
    explicit DialogClose(std::function<void(std::optional<T>)> fn)
        : m_fn(std::move(fn))
    {
    }
    void operator()() const { m_fn(std::nullopt); }
    void operator()(T result) const { m_fn(std::optional<T>(std::move(result))); }
    void close(std::optional<T> result) const { m_fn(std::move(result)); }
    std::function<void()> asAction() const
    {
        return [fn = m_fn] { fn(std::nullopt); };
    }

private:
    std::function<void(std::optional<T>)> m_fn;
};

// Builds the dialog's view from the rebuild function, its close and the overlay's host.
template <typename T>
using DialogBuilder = std::function<QWidget*(const DialogSetState&, const DialogClose<T>&, QWidget* context)>;

struct DialogShowOptions {
    std::optional<QString> tag{};
    // A press that begins and ends on the mask closes the dialog.
    bool clickMaskDismiss = false;
    // A back request closes it (desktop windows make none).
    bool backDismiss = false;
};

// The failed result of show when no overlay is at hand.
class DialogError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The overlay entry of one dialog: the dimmed mask over the overlay with the dialog's view
// centred on it. A press that begins on the view never dismisses the dialog.
class DialogEntry final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogEntry)

public:
    DialogEntry(std::function<QWidget*()> build, bool clickMaskDismiss, std::function<void()> dismiss);

    QWidget* view() const { return m_view; }
    // Replaces the view with a new build.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    std::function<QWidget*()> m_build;
    bool m_clickMaskDismiss;
    std::function<void()> m_dismiss;
    QPointer<QWidget> m_view;
    QWidget* m_holder;
};

// One open dialog.
class DialogBase {
public:
    DialogBase() = default;
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;
    virtual ~DialogBase() = default;

    // Completes the result with none (when not yet completed) and takes the entry out.
    virtual void completeNone() = 0;

    QPointer<DialogEntry> overlayEntry;
    QPointer<Overlay> overlay;

protected:
    void removeEntry();
};

template <typename T>
class Dialog final : public DialogBase {
public:
    OneShot<std::optional<T>> completer;

    void complete(std::optional<T> result)
    {
        if (!completer.isSet()) {
            completer.set(std::move(result));
        }
        removeEntry();
    }
    void completeNone() override { complete(std::nullopt); }
};

class OverlayDialogManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayDialogManager)

public:
    static constexpr const char* kNoOverlay =
        "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call [setOverlayState] first";

    explicit OverlayDialogManager(WindowContext& ctx, QObject* parent = nullptr);
    ~OverlayDialogManager() override;

    WindowContext& context() const { return m_ctx; }

    // Shows the dialog and completes with its result when it closes: the value given to close,
    // none when it was dismissed. Fails with DialogError when there is no overlay. A tag that
    // is already open closes the dialog filed under it first.
    template <typename T>
    QCoro::Task<std::optional<T>> show(DialogBuilder<T> builder, DialogShowOptions options = {});

    void dismissAll();
    void dismissByTag(const QString& tag);
    bool existing(const QString& tag) const;
    // The tags of the open dialogs, oldest first.
    QList<QString> tags() const;
    // The view of the dialog under the tag; null when none is open.
    QWidget* viewOf(const QString& tag) const;

    // The loading dialog: a spinner, the text (translated again) and Cancel, which closes every
    // dialog of this manager and then runs onCancel. Returns its tag, also when nothing could
    // be shown.
    QString showLoading(const QString& text, std::function<void()> onCancel = {});

    // Later dialogs go into the overlay the state names; open dialogs stay where they are.
    void setOverlayState(OverlayKeyState* state);
    OverlayKeyState* overlayState() const;

    // The mobile action buttons of a session; the flag is stored as "showMobileActions".
    ObservableBool mobileActionsOverlayVisible{true};
    QPointer<QWidget> mobileActionsOverlayEntry;
    void setMobileActionsOverlayVisible(bool visible, bool store = true);
    void loadMobileActionsOverlayVisible();
    void hideMobileActionsOverlay(bool store = true);

    int tagCount() const { return m_tagCount; }

Q_SIGNALS:
    // After a dialog left: closed, dismissed or replaced under its tag.
    void dialogClosed();

private:
    Overlay* overlayOrThrow() const;
    QString takeTag(const std::optional<QString>& tag);
    // Files the dialog, dismissing one already under the tag, and shows its entry.
    void file(const QString& tag, std::shared_ptr<DialogBase> dialog, Overlay* overlay,
              std::function<QWidget*()> build, const DialogShowOptions& options);
    // The dialog's own close: forgets the tag only while it still names this dialog.
    void forget(const QString& tag, const DialogBase* dialog);

    WindowContext& m_ctx;
    QPointer<OverlayKeyState> m_overlayKeyState;
    std::unique_ptr<OverlayKeyState> m_ownKeyState;
    int m_tagCount = 0;
    QList<std::pair<QString, std::shared_ptr<DialogBase>>> m_dialogs;
};

template <typename T>
QCoro::Task<std::optional<T>> OverlayDialogManager::show(DialogBuilder<T> builder, DialogShowOptions options)
{
    Overlay* overlay = overlayOrThrow();
    const QString tag = takeTag(options.tag);
    auto dialog = std::make_shared<Dialog<T>>();
    auto result = dialog->completer;
    std::weak_ptr<Dialog<T>> weak = dialog;
    QPointer<OverlayDialogManager> self(this);

    DialogClose<T> close([self, weak, tag](std::optional<T> value) {
        auto d = weak.lock();
        if (!d) {
            return;
        }
        if (self) {
            self->forget(tag, d.get());
        }
        d->complete(std::move(value));
    });
    DialogSetState setState = [weak](const std::function<void()>& change) {
        if (change) {
            change();
        }
        if (auto d = weak.lock(); d && d->overlayEntry) {
            d->overlayEntry->rebuild();
        }
    };
    QPointer<QWidget> host = overlay->host();
    auto build = [builder = std::move(builder), setState, close, host]() -> QWidget* {
        return builder(setState, close, host);
    };
    file(tag, dialog, overlay, std::move(build), options);
    co_return co_await result.wait();
}

// Closes the session tab `id` of this window, or the selected one; a terminal window with its
// own handling closes all its tabs and itself.
void closeConnection(WindowContext& ctx, const std::optional<QString>& id = std::nullopt);

// A session page's "Connecting..." after its first frame, whose Cancel closes the connection. A box
// of the session that came first (the login) stays on top instead: shown after it, the box would
// have closed this dialog.
void showConnecting(WindowContext& ctx, OverlayDialogManager& dialogs);
