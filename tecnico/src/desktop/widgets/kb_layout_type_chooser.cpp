/*
 * Asks whether the local keyboard has an ISO layout when the peer is "Mac OS", keeping the answer
 * in the engine and in one ObservableText per window context. showKBLayoutTypeChooserIfNeeded
 * reads the engine's stored type, publishes it, and opens the chooser only when the stored type is
 * neither "ISO" nor "Not ISO". A click in KBLayoutTypeChooser runs the setter detached. storeType
 * writes the engine, reads the value back and publishes it, so the radio checks follow the
 * observed value rather than the click.
 */
#include "desktop/widgets/kb_layout_type_chooser.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/observable.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

const QString kIso = QStringLiteral("ISO");
const QString kNotIso = QStringLiteral("Not ISO");

// A QObject so the window's registry can own it; one holder per registry gives the window a single
// shared type.
class KbLayoutTypeHolder final : public QObject {
public:
    ObservableText type;
};

QCoro::Task<bool> storeType(QPointer<WindowContext> ctx, QString type)
{
    if (!ctx) {
        co_return false;
    }
    co_await ctx->engine().setLocalKbLayoutType(type);
    // The context can be destroyed while the engine call is awaited, so it is checked again before
    // use.
    if (!ctx) {
        co_return false;
    }
    // Publishes what the engine actually kept, even when it differs from the request; the return
    // says whether the two match.
    const QString stored = ctx->engine().getLocalKbLayoutType();
    kbLayoutType(*ctx).setValue(stored);
    co_return stored == type;
}

QCoro::Task<void> chooseAndApply(KBLayoutTypeChooser::Setter setter, QPointer<ObservableText> observed, QString type)
{
    const bool ok = co_await setter(type);
    // Publishes only on success, and only while the observable still exists.
    if (ok && observed) {
        observed->setValue(type);
    }
}

} // namespace

ObservableText& kbLayoutType(WindowContext& ctx)
{
    // Created on first use and owned by the registry afterwards, so later calls return the same
    // object.
    if (auto* held = ctx.registry().find<KbLayoutTypeHolder>()) {
        return held->type;
    }
    return ctx.registry().adopt(std::make_unique<KbLayoutTypeHolder>())->type;
}

QString getLocalPlatformForKBLayoutType(const QString& peerPlatform)
{
    return peerPlatform == QLatin1String("Mac OS") ? QStringLiteral("Windows") : QString();
}

void showKBLayoutTypeChooserIfNeeded(const QString& peerPlatform, OverlayDialogManager& dialogManager)
{
    const QString local = getLocalPlatformForKBLayoutType(peerPlatform);
    if (local.isEmpty()) {
        return;
    }
    WindowContext& ctx = dialogManager.context();
    const QString stored = ctx.engine().getLocalKbLayoutType();
    kbLayoutType(ctx).setValue(stored);
    // An empty or unknown stored value means no answer yet, so the chooser opens.
    if (stored != kIso && stored != kNotIso) {
        showKBLayoutTypeChooser(local, dialogManager);
    }
}

void showKBLayoutTypeChooser(const QString& localPlatform, OverlayDialogManager& dialogManager)
{
    WindowContext* ctx = &dialogManager.context();
    // The builder uses the raw context while it builds; the setter keeps the guard because its
    // coroutine may run after the window is gone.
    QPointer<WindowContext> guard(ctx);
    DialogBuilder<bool> build = [ctx, guard, localPlatform](const DialogSetState&, const DialogClose<bool>& close,
                                                            QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(*ctx, QStringLiteral("Select local keyboard type")) + QStringLiteral(" (") +
                                 localPlatform + QStringLiteral(")"));
        title->setTextFormat(Qt::PlainText);
        auto* chooser = new KBLayoutTypeChooser(kbLayoutType(*ctx), [guard](QString type) { return storeType(guard, type); });
        // Close answers true; cancelling closes with no value.
        const auto closeIt = [close] { close(true); };
        auto* dialog = new CustomAlertDialog(
            *ctx, {.title = title,
                   .content = chooser,
                   .actions = QList<QWidget*>{dialogButton(*ctx, QStringLiteral("Close"), closeIt)},
                   .contentMaxWidth = 500,
                   .onCancel = [close] { close(); }});
        dialog->setObjectName(QStringLiteral("kbLayoutTypeChooser"));
        return dialog;
    };
    runDetached(
        [](QPointer<OverlayDialogManager> dm, DialogBuilder<bool> build) -> QCoro::Task<void> {
            if (dm) {
                co_await dm->show<bool>(std::move(build), {.tag = QStringLiteral("kb-layout-type-chooser")});
            }
        }(&dialogManager, std::move(build)),
        QStringLiteral("Failed to show the keyboard type chooser: "));
}

KBLayoutTypeChooser::KBLayoutTypeChooser(ObservableText& type, Setter setter, QWidget* parent)
    : QWidget(parent)
    , m_type(&type)
    , m_setter(std::move(setter))
{
    setFixedSize(kWidth, kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    // (360 - 2 * 4) / 2 = 176 px per choice; with the 8 px divider the row fills all 360, so the
    // stretches get nothing. The picture side is 176 - 36 = 140.
    const int choiceWidth = (kWidth - 2 * kDividerWidth) / 2;
    for (const QString& t : {kIso, kNotIso}) {
        auto* choice = new QWidget(this);
        choice->setFixedWidth(choiceWidth);
        auto* column = new QVBoxLayout(choice);
        column->setContentsMargins(0, 0, 0, 0);
        auto* picture = new QToolButton(choice);
        picture->setObjectName(t == kIso ? QStringLiteral("kbIsoPicture") : QStringLiteral("kbNotIsoPicture"));
        picture->setProperty("kbType", t);
        const int side = choiceWidth - 36;
        picture->setIcon(QIcon(app_icons::pixmap(t == kIso ? QStringLiteral("kb_layout_iso") : QStringLiteral("kb_layout_not_iso"),
                                                 palette().color(QPalette::WindowText), side, devicePixelRatioF())));
        picture->setIconSize(QSize(side, side));
        picture->setAutoRaise(true);
        column->addWidget(picture, 0, Qt::AlignHCenter);
        auto* radio = new QRadioButton(t, choice);
        radio->setObjectName(t == kIso ? QStringLiteral("kbIsoRadio") : QStringLiteral("kbNotIsoRadio"));
        radio->setProperty("kbType", t);
        // The radio shows the observed type; a press chooses, the type moves the check.
        radio->setAutoExclusive(false);
        column->addWidget(radio, 0, Qt::AlignHCenter);
        connect(picture, &QToolButton::clicked, this, [this, t] { choose(t); });
        connect(radio, &QRadioButton::clicked, this, [this, t] { choose(t); });
        row->addWidget(choice);
        if (t == kIso) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedWidth(2 * kDividerWidth);
            row->addWidget(divider);
        }
    }
    row->addStretch();
    connect(&type, &ObservableText::valueChanged, this, &KBLayoutTypeChooser::refresh);
    refresh();
}

void KBLayoutTypeChooser::choose(const QString& type)
{
    // A click on a non-exclusive radio toggles its own check; refreshing first puts every check
    // back on the observed value until the setter completes.
    refresh();
    if (m_setter) {
        runDetached(chooseAndApply(m_setter, m_type, type), QStringLiteral("Failed to store the keyboard type: "));
    }
}

void KBLayoutTypeChooser::refresh()
{
    const QString current = m_type ? m_type->value() : QString();
    for (QRadioButton* r : findChildren<QRadioButton*>()) {
        // Only the radio that matches the current value is checked; an empty value unchecks both.
        r->setChecked(r->property("kbType").toString() == current);
    }
    for (QToolButton* b : findChildren<QToolButton*>()) {
        const bool on = b->property("kbType").toString() == current;
        b->setProperty("highlighted", on);
        // The chosen picture gets the tint border, and the others get a transparent border of the
        // same width, so switching does not change their size.
        b->setStyleSheet(QStringLiteral("QToolButton { border: 4px solid %1; border-radius: 6px; }")
                             .arg(on ? fixed_colors::css(fixed_colors::kChosenLayoutTint) : QStringLiteral("transparent")));
    }
}
