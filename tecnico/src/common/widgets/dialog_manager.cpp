/*
 * Shows dialogs as entries of an overlay and tracks each under a text tag until it completes. show
 * builds a Dialog whose one-shot result the caller awaits. file then stores the tag and dialog
 * pair in m_dialogs, inserts a DialogEntry into the overlay and registers a back interceptor under
 * the same tag. A dialog's own close goes through forget, which drops the tag only while it still
 * names that dialog. dismissAll, dismissByTag and the destructor take dialogs out of the list and
 * complete each with none.
 */
#include "common/widgets/dialog_manager.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "common/back_interceptors.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/window_context.h"
#include "common/widgets/tab_controller.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/detached.h"
#include "common/object_registry.h"

Q_LOGGING_CATEGORY(lcDialogs, "ondaro.dialogs")

namespace {

// A circular progress indicator: an arc that turns while it is shown.
class BusySpinner final : public QWidget {
public:
    // The timer ticks every 16 ms and turns the arc 6 degrees, so one full turn takes 60 ticks,
    // about 960 ms.
    explicit BusySpinner(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("loadingIndicator"));
        setFixedSize(36, 36);
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Wraps at a full turn: 354 + 6 gives 0, not 360.
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The timer runs only while the spinner is shown, so a hidden spinner schedules no
        // repaints.
        m_timer.start();
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_timer.stop();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(MyTheme::colors(this).primary, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree, and a negative start moves clockwise as
        // m_angle grows. The 270 degree span leaves a 90 degree gap. The 3 px inset keeps the 4 px
        // pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

// The holder's layout has no size constraint, so place alone sets its geometry. The event filter
// lets layout requests from the view trigger placement again. The first view is built before the
// constructor returns.
DialogEntry::DialogEntry(std::function<QWidget*()> build, bool clickMaskDismiss, std::function<void()> dismiss)
    : m_build(std::move(build))
    , m_clickMaskDismiss(clickMaskDismiss)
    , m_dismiss(std::move(dismiss))
    , m_holder(new PointerSink(this))
{
    setObjectName(QStringLiteral("dialogEntry"));
    auto* layout = new QVBoxLayout(m_holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_holder->installEventFilter(this);
    rebuild();
}

void DialogEntry::rebuild()
{
    QWidget* old = m_view;
    // With no builder there is no view, and place hides the holder.
    m_view = m_build ? m_build() : nullptr;
    if (old) {
        old->hide();
        // Deletion is deferred, so a rebuild started from a signal of the old view does not delete
        // that view under its own handler.
        old->deleteLater();
    }
    if (m_view) {
        m_holder->layout()->addWidget(m_view);
        m_view->show();
    }
    place();
}

void DialogEntry::place()
{
    if (!m_view) {
        m_holder->hide();
        return;
    }
    // The dialog keeps 40 px of the mask around it; its content scrolls when it needs more.
    const QSize room = (size() - QSize(80, 80)).expandedTo(QSize(0, 0));
    // The size hint is clamped to the maximum size, kept at least the minimum hint, then bounded
    // by the room. For example, a 300x200 hint in an 800x600 entry stays 300x200 and is placed at
    // (250, 200).
    QSize want = m_view->sizeHint().boundedTo(m_view->maximumSize()).expandedTo(m_view->minimumSizeHint());
    want = want.boundedTo(room);
    if (m_view->hasHeightForWidth()) {
        // Wrapped text is taller at the width the window leaves.
        want.setHeight(std::min(std::max(m_view->heightForWidth(want.width()), m_view->minimumSizeHint().height()),
                                room.height()));
    }
    // Centred on the mask; when want was cut to the room, a 40 px margin remains on each side.
    m_holder->setGeometry(QRect(QPoint((width() - want.width()) / 2, (height() - want.height()) / 2), want));
    m_holder->show();
}

void DialogEntry::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A window resize changes the room, so the view is measured and centred again.
    place();
}

bool DialogEntry::eventFilter(QObject* watched, QEvent* event)
{
    // The view asks for another size (a line appeared in it): it is placed again, centred.
    if (watched == m_holder && event->type() == QEvent::LayoutRequest && m_view) {
        place();
    }
    // The base result is returned, so the layout request still reaches the holder.
    return QWidget::eventFilter(watched, event);
}

void DialogEntry::paintEvent(QPaintEvent*)
{
    QColor mask(0, 0, 0);
    // The mask is darker over a dark theme (45 %) than over a light one (12 %).
    mask.setAlphaF(MyTheme::isDark(this) ? 0.45 : 0.12);
    QPainter(this).fillRect(rect(), mask);
}

void DialogEntry::mousePressEvent(QMouseEvent* event)
{
    // The page under the mask receives nothing.
    event->accept();
}

void DialogEntry::mouseReleaseEvent(QMouseEvent* event)
{
    // Accepted whether or not it dismisses, so the release never reaches the page below.
    event->accept();
    // Only a press that began on the mask is released here: the dialog's view keeps its own.
    if (m_clickMaskDismiss && m_dismiss) {
        m_dismiss();
    }
}

// overlayEntry is cleared before removal, so a call made again during removal returns at once.
// Without an overlay, the entry is hidden and deleted on its own.
void DialogBase::removeEntry()
{
    if (!overlayEntry) {
        return;
    }
    DialogEntry* entry = overlayEntry;
    overlayEntry = nullptr;
    if (overlay) {
        overlay->remove(entry);
    } else {
        entry->hide();
        entry->deleteLater();
    }
}

OverlayDialogManager::OverlayDialogManager(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_ownKeyState(std::make_unique<OverlayKeyState>(ctx))
{
    // Starts on its own key state; setOverlayState can point elsewhere, while m_ownKeyState keeps
    // this default alive.
    m_overlayKeyState = m_ownKeyState.get();
}

// A dialog still open when its manager goes answers none, on a later turn, so the coroutine awaiting
// it goes on (and finds its owner gone) instead of waiting for ever; its entry goes with the overlay.
OverlayDialogManager::~OverlayDialogManager()
{
    // The list is emptied first, so each dialog is completed only once here.
    const auto open = std::exchange(m_dialogs, {});
    for (const auto& [tag, dialog] : open) {
        // With both pointers cleared, removeEntry inside completeNone returns at once.
        dialog->overlayEntry = nullptr;
        dialog->overlay = nullptr;
        dialog->completeNone();
    }
}

Overlay* OverlayDialogManager::overlayOrThrow() const
{
    // The key state is held by QPointer and may be gone. An overlay without a host also fails, and
    // the throw comes before any tag is taken or dialog filed.
    Overlay* overlay = m_overlayKeyState ? m_overlayKeyState->state() : nullptr;
    if (!overlay || !overlay->host()) {
        throw DialogError(kNoOverlay);
    }
    return overlay;
}

QString OverlayDialogManager::takeTag(const std::optional<QString>& tag)
{
    if (tag) {
        return *tag;
    }
    // Untagged dialogs get counter numbers: the first is "0", the next "1". showLoading draws from
    // the same counter.
    return QString::number(m_tagCount++);
}

void OverlayDialogManager::file(const QString& tag, std::shared_ptr<DialogBase> dialog, Overlay* overlay,
                                std::function<QWidget*()> build, const DialogShowOptions& options)
{
    // A dialog already open under the tag goes first, so no dialog stays on screen untracked.
    dismissByTag(tag);

    std::weak_ptr<DialogBase> weak = dialog;
    QPointer<OverlayDialogManager> self(this);
    // Holds the dialog weakly and the manager by QPointer, so it does nothing once the dialog is
    // gone and skips forget once the manager is gone.
    auto dismiss = [self, weak, tag] {
        if (auto d = weak.lock()) {
            if (self) {
                self->forget(tag, d.get());
            }
            // forget runs before completion, so the tag and interceptor are gone by the time the
            // awaiting caller resumes.
            d->completeNone();
        }
    };
    // Appended, so tags() lists the oldest first.
    m_dialogs.append({tag, dialog});
    auto* entry = new DialogEntry(std::move(build), options.clickMaskDismiss, dismiss);
    // Recorded before insertion so removeEntry can take the entry out of this overlay later.
    dialog->overlay = overlay;
    dialog->overlayEntry = entry;
    overlay->insert(entry);

    const bool backDismiss = options.backDismiss;
    // The interceptor returns true whether or not backDismiss is set; only with backDismiss does a
    // back request close the dialog.
    BackButtonInterceptors::of(m_ctx).add(tag, [dismiss, backDismiss] {
        if (backDismiss) {
            dismiss();
        }
        return true;
    });
}

// Only the first entry under the tag is checked. If it holds another dialog, this one was replaced
// under its tag, and the newer dialog and its interceptor stay.
void OverlayDialogManager::forget(const QString& tag, const DialogBase* dialog)
{
    for (qsizetype i = 0; i < m_dialogs.size(); ++i) {
        if (m_dialogs[i].first == tag) {
            if (m_dialogs[i].second.get() != dialog) {
                return;
            }
            m_dialogs.removeAt(i);
            BackButtonInterceptors::of(m_ctx).removeByName(tag);
            Q_EMIT dialogClosed();
            return;
        }
    }
}

void OverlayDialogManager::dismissAll()
{
    // The list is emptied before any completion, so dialogs closing during the loop find nothing
    // to forget.
    const auto open = std::exchange(m_dialogs, {});
    for (const auto& [tag, dialog] : open) {
        try {
            // A failing completion is logged, so the other dialogs are still completed and their
            // interceptors removed.
            dialog->completeNone();
        } catch (const std::exception& e) {
            qCDebug(lcDialogs).noquote() << "Dialog complete catch error: " << e.what();
        }
        BackButtonInterceptors::of(m_ctx).removeByName(tag);
    }
    if (!open.isEmpty()) {
        // Emitted once for the whole batch, and not at all when nothing was open.
        Q_EMIT dialogClosed();
    }
}

void OverlayDialogManager::dismissByTag(const QString& tag)
{
    std::shared_ptr<DialogBase> found;
    for (qsizetype i = 0; i < m_dialogs.size(); ++i) {
        // Only the first dialog under the tag is taken out.
        if (m_dialogs[i].first == tag) {
            found = m_dialogs[i].second;
            m_dialogs.removeAt(i);
            break;
        }
    }
    if (found) {
        found->completeNone();
    }
    // The interceptor is removed even when no dialog was found under the tag.
    BackButtonInterceptors::of(m_ctx).removeByName(tag);
    if (found) {
        Q_EMIT dialogClosed();
    }
}

bool OverlayDialogManager::existing(const QString& tag) const
{
    for (const auto& entry : m_dialogs) {
        if (entry.first == tag) {
            return true;
        }
    }
    return false;
}

QList<QString> OverlayDialogManager::tags() const
{
    QList<QString> out;
    for (const auto& entry : m_dialogs) {
        out.append(entry.first);
    }
    return out;
}

// Null also when the dialog's entry has already gone or its view is null.
QWidget* OverlayDialogManager::viewOf(const QString& tag) const
{
    for (const auto& entry : m_dialogs) {
        if (entry.first == tag && entry.second->overlayEntry) {
            return entry.second->overlayEntry->view();
        }
    }
    return nullptr;
}

QString OverlayDialogManager::showLoading(const QString& text, std::function<void()> onCancel)
{
    // The tag always comes from the counter, so a loading dialog never replaces a dialog filed
    // under a caller's tag.
    const QString tag = QString::number(m_tagCount++);
    QPointer<OverlayDialogManager> self(this);
    // Once the manager is gone, Cancel still runs onCancel but closes nothing.
    auto cancel = [self, onCancel] {
        if (self) {
            self->dismissAll();
        }
        if (onCancel) {
            onCancel();
        }
    };
    WindowContext& ctx = m_ctx;
    auto task = show<bool>(
        [&ctx, text, cancel](const DialogSetState&, const DialogClose<bool>&, QWidget*) -> QWidget* {
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("loadingContent"));
            content->setFixedWidth(240);
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addSpacing(30);
            column->addWidget(new BusySpinner(content), 0, Qt::AlignHCenter);
            column->addSpacing(20);
            auto* label = new QLabel(translate(ctx, text), content);
            label->setObjectName(QStringLiteral("loadingText"));
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            label->setStyleSheet(QStringLiteral("font-size: 15px;"));
            column->addWidget(label);
            column->addSpacing(20);
            column->addWidget(dialogButton(ctx, QStringLiteral("Cancel"), cancel), 0, Qt::AlignHCenter);
            // The button and the alert's own cancel run the same closure.
            return new CustomAlertDialog(ctx, {.content = content, .onCancel = cancel});
        },
        {.tag = tag});
    // The result is not looked at: without an overlay nothing shows and the tag still returns.
    Q_UNUSED(task);
    return tag;
}

void OverlayDialogManager::setOverlayState(OverlayKeyState* state)
{
    // A destroyed state leaves this null, and later show calls then fail.
    m_overlayKeyState = state;
}

OverlayKeyState* OverlayDialogManager::overlayState() const
{
    return m_overlayKeyState;
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store)
{
    if (store) {
        // The write is handed to runDetached with an error prefix; the flag below is set at once
        // either way.
        runDetached(m_ctx.engine().setLocalUiOption(QStringLiteral("showMobileActions"),
                                                     visible ? QStringLiteral("Y") : QStringLiteral("N")),
                    QStringLiteral("Failed to store showMobileActions: "));
    }
    mobileActionsOverlayVisible.setValue(visible);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible()
{
    // Any stored value other than "N", including none at all, counts as visible.
    mobileActionsOverlayVisible.setValue(m_ctx.engine().getLocalUiOption(QStringLiteral("showMobileActions")) !=
                                         QStringLiteral("N"));
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store)
{
    if (!mobileActionsOverlayEntry) {
        return;
    }
    QWidget* entry = mobileActionsOverlayEntry;
    // Cleared before hiding, so a repeated call returns at the check above.
    mobileActionsOverlayEntry = nullptr;
    entry->hide();
    entry->deleteLater();
    setMobileActionsOverlayVisible(false, store);
}

void showConnecting(WindowContext& ctx, OverlayDialogManager& dialogs)
{
    // Any open dialog keeps the loading dialog away, not only a login box.
    if (!dialogs.tags().isEmpty()) {
        return;
    }
    // Cancel closes the connection only while the window context still exists.
    const QPointer<WindowContext> guard(&ctx);
    dialogs.showLoading(translate(ctx, QStringLiteral("Connecting...")), [guard] {
        if (guard) {
            closeConnection(*guard);
        }
    });
}

void closeConnection(WindowContext& ctx, const std::optional<QString>& id)
{
    auto* controller = ctx.registry().find<DesktopTabController>();
    // Without a tab controller registered, nothing is closed.
    if (!controller) {
        return;
    }
    if (controller->tabType() == DesktopTabType::terminal && controller->onCloseConnection) {
        try {
            controller->onCloseConnection();
        } catch (const std::exception& e) {
            qCDebug(lcDialogs).noquote() << "[closeConnection] Failed to close terminal window: " << e.what();
        }
        // After the terminal's own handler, even a failed one, closeBy is not called.
        return;
    }
    controller->closeBy(id);
}
