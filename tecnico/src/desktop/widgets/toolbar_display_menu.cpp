/*
 * Builds the toolbar's "Display Settings" dropdown. makeDisplayMenu creates an IconSubmenuButton
 * whose entries come from the displayMenuEntries coroutine each time the dropdown is filled. The
 * coroutine awaits engine and model queries one after another, checks after each await that the
 * bundle and button still exist, and returns whatever it has built so far if either is gone. One
 * DisplayMenuState, shared by every build, holds the ScreenAdjustor and whether the custom-scale
 * row was shown last time. Resolution, scroll-style and edge-thickness choices run detached
 * coroutines, and a change in image overflow enables or disables the open dropdown's scroll-style
 * actions in place.
 */
#include "desktop/widgets/toolbar_display_menu.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <cmath>

#include "common/detached.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "desktop/widgets/custom_scale_controls.h"
#include "desktop/widgets/remote_toolbar_buttons.h"
#include "desktop/widgets/session_menu_model.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/resolution_rules.h"
#include "models/screen_adjustor.h"
#include "models/session_shortcut_actions.h"
#include "utils/local_screens.h"

Q_DECLARE_LOGGING_CATEGORY(lcSessionMenu)

namespace {

// Duration of the fade-in used for the custom-scale row in fadingIn.
constexpr int kCrossFadeMs = 220;
// Delay between asking for a new resolution and checking whether the window should be fitted to it
// (changeResolution).
constexpr int kFitAfterResolutionMs = 3000;
// Fixed pixel width of each custom-resolution field, which holds up to four digits.
constexpr int kResolutionFieldWidth = 42;

// What the display menu keeps between its openings.
struct DisplayMenuState {
    // Created once in makeDisplayMenu and shared by "Adjust Window", every resolution change and
    // each build's window-fitting check, so all of them act through the same adjustor.
    std::shared_ptr<ScreenAdjustor> screenAdjustor;
    // The custom-scale row was shown by the last build: it fades only when it comes or goes.
    bool customShown = false;
};

using Entries = std::vector<ToolbarMenuEntry>;

// Turns a toggle into a checkbox entry, carrying over its label widget, value and callback.
ToolbarMenuEntry check(const TToggleMenu& t)
{
    return {CkbMenuButton{t.child, t.value, t.onChanged}};
}

// Turns a radio into a radio entry that is checked when value equals groupValue. Passing
// closeOnActivate = false keeps the dropdown open after the choice.
ToolbarMenuEntry radio(const TRadioMenu& t, bool closeOnActivate = true)
{
    return {RdoMenuButton{t.child, t.value, t.groupValue, t.onChanged, closeOnActivate}};
}

// A row that fades in over 220 ms as it appears.
QWidget* fadingIn(QWidget* w)
{
    // Opacity starts at 0 so the row is never drawn fully opaque before the animation's first
    // frame.
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(0);
    w->setGraphicsEffect(effect);
    // The animation is parented to the row, so it is destroyed with the row if the row goes away
    // mid-fade.
    auto* animation = new QPropertyAnimation(effect, "opacity", w);
    animation->setDuration(kCrossFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // After the fade the effect is removed, and QWidget deletes it, so the row then paints without
    // an opacity layer.
    QObject::connect(animation, &QPropertyAnimation::finished, w, [w] { w->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return w;
}

// Rebuilds the dropdown's entries only while the button still exists; the QPointer becomes null
// once it is deleted.
void refillLater(const QPointer<IconSubmenuButton>& button)
{
    if (button) {
        button->refill();
    }
}

// Sets the scroll style in the engine, then refreshes the canvas model's copy, then refills the
// dropdown so the radios show the new style. Each step runs only if the bundle survived the
// previous await.
QCoro::Task<void> chooseScrollStyle(QPointer<FFI> ffi, QPointer<IconSubmenuButton> button, QString style)
{
    if (!ffi) {
        co_return;
    }
    co_await ffi->context().engine().sessionSetScrollStyle(ffi->sessionId(), style);
    if (!ffi) {
        co_return;
    }
    co_await ffi->canvasModel.updateScrollStyle();
    refillLater(button);
}

// Sends the edge thickness to the engine, then stores the same value in the canvas model. It does
// not refill the dropdown, because the slider already shows the value.
QCoro::Task<void> setThickness(QPointer<FFI> ffi, int thickness)
{
    if (!ffi) {
        co_return;
    }
    co_await ffi->context().engine().sessionSetEdgeScrollEdgeThickness(ffi->sessionId(), thickness);
    if (ffi) {
        ffi->canvasModel.updateEdgeScrollEdgeThickness(thickness);
    }
}

// Holds the adjustor by shared_ptr, so it stays alive for the whole await even if the menu state
// is released.
QCoro::Task<void> adjustWindow(std::shared_ptr<ScreenAdjustor> adjustor, QPointer<QWidget> view)
{
    co_await adjustor->doAdjustWindow(view);
}

// The session's display changes its resolution; three seconds later the window is fitted to
// it, when it arrived and the window may be fitted.
QCoro::Task<void> changeResolution(QPointer<FFI> ffi, std::shared_ptr<ScreenAdjustor> adjustor,
                                   QPointer<QWidget> view, int width, int height)
{
    // A current display of -1 stops the change before any request is sent.
    if (!ffi || ffi->ffiModel.pi.currentDisplay == -1) {
        co_return;
    }
    co_await ffi->context().engine().sessionChangeResolution(ffi->sessionId(), ffi->ffiModel.pi.currentDisplay, width,
                                                             height);
    if (!ffi) {
        co_return;
    }
    // Waits on the window's clock, not a plain timer, and then re-checks the bundle.
    co_await ffi->context().clock().sleep(kFitAfterResolutionMs);
    if (!ffi) {
        co_return;
    }
    const std::optional<QRectF> rect = ffi->ffiModel.rect;
    // Fits only when the truncated rect matches the request. For example, a rect of 1920.6 x 1080
    // truncates to 1920x1080 and matches a 1920x1080 request; a rect still at 1280x720 ends the
    // task without fitting.
    if (!rect || int(std::trunc(rect->width())) != width || int(std::trunc(rect->height())) != height) {
        co_return;
    }
    const bool can = co_await adjustor->isWindowCanBeAdjusted(view);
    // Also skips fitting when fullscreen, or when the maximized state is true or unknown; only a
    // known false passes. The bundle is checked again because the adjustability check awaited.
    if (!can || !ffi || adjustor->isFullscreen() || adjustor->isWindowMaximized() != std::optional<bool>(false)) {
        co_return;
    }
    co_await adjustor->doAdjustWindow(view);
}

// On Wayland, uses the frame of the local screen that contains the centre of the view's top-level
// window. With no view the frame is empty, so the screen containing (0,0) is used. Elsewhere,
// parses the engine's main-display text.
std::optional<Resolution> localResolution(WindowContext& ctx, QWidget* view)
{
    talvoren::TalvorenImpl& engine = ctx.engine();
    if (engine.mainCurrentIsWayland()) {
        const QRectF frame = view && view->window() ? QRectF(view->window()->geometry()) : QRectF();
        for (const LocalScreen& s : localScreens()) {
            if (s.frame.contains(frame.center())) {
                return Resolution{int(s.frame.width()), int(s.frame.height())};
            }
        }
        return std::nullopt;
    }
    const QString text = engine.mainGetMainDisplay();
    QString error;
    const std::optional<Resolution> r = parseMainDisplay(text, &error);
    // A decode error is only logged; whatever parseMainDisplay returned, possibly nothing, is
    // still used.
    if (!error.isEmpty()) {
        qCDebug(lcSessionMenu).noquote() << QStringLiteral("Failed to decode %1, %2").arg(text, error);
    }
    return r;
}

// The "Resolution" submenu, or nothing.
std::optional<ToolbarMenuEntry> resolutionsMenu(WindowContext& ctx, FFI& ffi, const QString& id,
                                                const std::shared_ptr<ScreenAdjustor>& adjustor,
                                                QPointer<IconSubmenuButton> button)
{
    const FfiModel& model = ffi.ffiModel;
    const PeerInfo& pi = model.pi;
    const bool virtualDisplay = model.isVirtualDisplayResolution();
    // showResolutionsMenu decides from keyboard permission, virtual-display mode, the number of
    // resolutions and the current display whether the submenu appears at all.
    if (!showResolutionsMenu(model.keyboard(), virtualDisplay, int(pi.resolutions.size()), pi.currentDisplay)) {
        return std::nullopt;
    }
    const QSize current = currentResolutionSize(model.rect, pi.scaleOfDisplay(pi.currentDisplay));
    const std::optional<Resolution> local = localResolution(ctx, button);
    const std::optional<Resolution> bestFit = bestFitResolution(local, virtualDisplay, pi.resolutions);
    const bool showOriginal = model.isOriginalResolutionSet() && !model.isOriginalResolution();
    const bool showFitLocal = !isRemoteResolutionFitLocal(local, bestFit, current);
    StateGlobal& sg = ctx.stateGlobal();
    // The checked radio comes from the last group value stored for this peer and display,
    // reconciled with the current size by resolutionGroupValue.
    const QString group = resolutionGroupValue(sg.getLastResolutionGroupValue(id, pi.currentDisplay), current);

    QPointer<FFI> bundle(&ffi);
    QPointer<QWidget> view(button.data());
    // Captures guarded pointers and the adjustor by value, so a press after the menu or session is
    // gone runs a coroutine that returns early.
    const auto change = [bundle, adjustor, view](int w, int h) {
        runDetached(changeResolution(bundle, adjustor, view, w, h), QStringLiteral("Failed to change the resolution: "));
    };
    // The custom fields are read when the choice is made.
    auto fields = std::make_shared<std::pair<QPointer<QLineEdit>, QPointer<QLineEdit>>>();
    const auto onChanged = [bundle, id, change, fields](const QString& value) {
        if (!bundle || bundle->ffiModel.pi.currentDisplay == -1) {
            return;
        }
        const PeerInfo& pi = bundle->ffiModel.pi;
        // The group value is stored before the size check, so a choice is remembered even when it
        // leads to no change.
        bundle->context().stateGlobal().setLastResolutionGroupValue(id, pi.currentDisplay, value);
        const std::optional<QSize> size =
            resolutionChoice(value, fields->first ? fields->first->text() : QString(),
                             fields->second ? fields->second->text() : QString());
        // Nothing is sent when the choice cannot be turned into a size or equals the current size,
        // e.g. choosing "1920x1080" while already at 1920x1080.
        if (!size ||
            *size == currentResolutionSize(bundle->ffiModel.rect, pi.scaleOfDisplay(pi.currentDisplay))) {
            return;
        }
        change(size->width(), size->height());
    };

    Entries entries;
    const std::optional<PeerDisplay> shown = pi.tryGetDisplayIfNotAllDisplay();
    // The "original" entry appears only when the original size of the shown display is one of the
    // peer's supported resolutions.
    if (showOriginal && shown &&
        pi.resolutions.contains(Resolution{shown->originalWidth, shown->originalHeight})) {
        const int w = shown->originalWidth;
        const int h = shown->originalHeight;
        entries.push_back({ToolbarMenuButton{translate(ctx, QStringLiteral("resolution_original_tip")) +
                                                 QStringLiteral(" %1x%2").arg(w).arg(h),
                                             [change, w, h] { change(w, h); }}});
    }
    if (showFitLocal) {
        // The label shows the local size (0x0 when unknown), but pressing the entry applies
        // bestFit and does nothing if there is none.
        const Resolution l = local.value_or(Resolution{});
        entries.push_back({ToolbarMenuButton{translate(ctx, QStringLiteral("resolution_fit_local_tip")) +
                                                 QStringLiteral(" %1x%2").arg(l.width).arg(l.height),
                                             [change, bestFit] {
                                                 if (bestFit) {
                                                     change(bestFit->width, bestFit->height);
                                                 }
                                             }}});
    }
    if (virtualDisplay) {
        const QString label = translate(ctx, QStringLiteral("resolution_custom_tip")) + QLatin1Char(' ');
        const std::optional<QRectF> scaled = model.rect;
        const double s = pi.scaleOfDisplay(pi.currentDisplay);
        // The fields start at the rect divided by the display's scale; for example, a 2880-wide
        // rect at scale 1.5 shows 1920.
        const QString initialW = scaled ? QString::number(int(scaled->width() / s)) : QString();
        const QString initialH = scaled ? QString::number(int(scaled->height() / s)) : QString();
        QPointer<FFI> ffiGuard = bundle;
        entries.push_back({MenuWidgetEntry{[label, group, onChanged, fields, initialW, initialH,
                                            ffiGuard](QWidget* parent) -> QWidget* {
            auto* row = new QWidget(parent);
            row->setObjectName(QStringLiteral("customResolution"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(12, 0, 12, 0);
            auto* choose = new QRadioButton(label, row);
            choose->setObjectName(QStringLiteral("customResolutionRadio"));
            choose->setChecked(group == QLatin1String("custom"));
            const auto field = [row](const QString& text, const char* name) {
                auto* e = new QLineEdit(text, row);
                e->setObjectName(QString::fromLatin1(name));
                e->setFixedWidth(kResolutionFieldWidth);
                e->setMaxLength(4);
                e->setFrame(false);
                e->setTextMargins(3, 3, 3, 3);
                e->setInputMethodHints(Qt::ImhDigitsOnly);
                // Together with setMaxLength(4), this limits each field to at most four digits; an
                // empty field is also accepted.
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), e));
                return e;
            };
            fields->first = field(initialW, "customResolutionWidth");
            fields->second = field(initialH, "customResolutionHeight");
            layout->addWidget(choose);
            layout->addWidget(fields->first);
            layout->addWidget(new QLabel(QStringLiteral(" x "), row));
            layout->addWidget(fields->second);
            // Dismisses through menuDismissCallback, applies "custom" with the typed sizes, then
            // closes every enclosing QMenu, so both the submenu and the top dropdown close.
            QObject::connect(choose, &QRadioButton::clicked, row, [row, onChanged, ffiGuard] {
                menuDismissCallback(ffiGuard);
                onChanged(QStringLiteral("custom"));
                // Choosing closes the dropdown, as the other radios do.
                for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
                    if (auto* menu = qobject_cast<QMenu*>(w)) {
                        menu->close();
                    }
                }
            });
            return row;
        }}});
    }
    // The divider separates the special entries from the list and appears only when at least one
    // special entry was added.
    if (showOriginal || showFitLocal || virtualDisplay) {
        entries.push_back({MenuDivider{}});
    }
    for (const Resolution& r : pi.resolutions) {
        const QString value = QStringLiteral("%1x%2").arg(r.width).arg(r.height);
        // Each supported resolution is a radio valued "WxH"; it is checked when it equals the
        // group value.
        entries.push_back({RdoMenuButton{value, value, group, onChanged, true}});
    }
    return ToolbarMenuEntry{SubmenuButton{translate(ctx, QStringLiteral("Resolution")), std::move(entries)}};
}

// Builds the entries in a fixed order: window fitting, view style and custom scale, scroll style,
// image quality, codec, resolution and virtual displays, cursor toggles, display toggles, privacy
// mode. Sections 6, 7, 8 and 11 apply only to default connections.
QCoro::Task<Entries> displayMenuEntries(QPointer<FFI> ffi, QString id, QPointer<IconSubmenuButton> button,
                                        std::shared_ptr<DisplayMenuState> state)
{
    Entries v;
    if (!ffi || !button) {
        co_return v;
    }
    WindowContext* ctx = &ffi->context();
    // Only a default connection counts as a desktop session here; the other types get no
    // resolution, virtual-display, cursor or privacy entries.
    const bool desktop = ffi->connType == ConnType::defaultConn;
    const QUuid sid = ffi->sessionId();
    std::shared_ptr<ScreenAdjustor> adjustor = state->screenAdjustor;

    // 1. Window fitting.
    const bool canAdjust = co_await adjustor->isWindowCanBeAdjusted(QPointer<QWidget>(button.data()));
    if (!ffi || !button) {
        co_return v;
    }
    if (canAdjust) {
        QPointer<QWidget> view(button.data());
        v.push_back({ToolbarMenuButton{translate(*ctx, QStringLiteral("Adjust Window")), [adjustor, view] {
                                           runDetached(adjustWindow(adjustor, view),
                                                       QStringLiteral("Failed to adjust the window: "));
                                       }}});
        v.push_back({MenuDivider{}});
    }

    // 2. View style, with the custom scale under it.
    const QList<TRadioMenu> styles = co_await toolbarViewStyle(ffi);
    if (!ffi || !button) {
        co_return v;
    }
    // All view-style radios share one group value, so the first radio's groupValue is the current
    // style.
    const QString viewStyle = styles.isEmpty() ? QString() : styles.first().groupValue;
    for (const TRadioMenu& r : styles) {
        // Picking "custom" while another style is active keeps the dropdown open and refills it,
        // so the custom-scale row appears under the radios.
        if (r.value == QLatin1String("custom") && r.groupValue != QLatin1String("custom")) {
            // Stays open: the custom scale appears under the radios.
            TRadioMenu custom = r;
            auto on = r.onChanged;
            custom.onChanged = [on, button](const QString& value) {
                if (on) {
                    on(value);
                }
                refillLater(button);
            };
            v.push_back(radio(custom, false));
        } else {
            v.push_back(radio(r));
        }
    }
    // In the custom style the divider comes after the scale row instead.
    if (viewStyle != QLatin1String("custom")) {
        v.push_back({MenuDivider{}});
    }
    const bool custom = viewStyle == QLatin1String("custom");
    if (custom) {
        QPointer<FFI> bundle = ffi;
        // The row fades in only when it was absent from the previous build; refills while it stays
        // shown do not replay the fade.
        const bool fade = !state->customShown;
        v.push_back({MenuWidgetEntry{[bundle, fade](QWidget* parent) -> QWidget* {
            if (!bundle) {
                return nullptr;
            }
            auto* row = new CustomScaleMenuControls(*bundle, {}, parent);
            return fade ? fadingIn(row) : row;
        }}});
        v.push_back({MenuDivider{}});
    }
    state->customShown = custom;

    // 3. Scroll style, for the original and custom view styles.
    talvoren::TalvorenImpl& engine = ctx->engine();
    // The scroll section decides by the view style read from the engine, not by the radio list
    // above.
    const QString scrollView = (co_await engine.sessionGetViewStyle(sid)).value_or(QString());
    if (!ffi || !button) {
        co_return v;
    }
    const QString scrollStyle = (co_await ffi->context().engine().sessionGetScrollStyle(sid)).value_or(QString());
    if (!ffi || !button) {
        co_return v;
    }
    const std::optional<int> thickness = co_await ffi->context().engine().sessionGetEdgeScrollEdgeThickness(sid);
    if (!ffi || !button) {
        co_return v;
    }
    if (scrollView == QLatin1String("original") || scrollView == QLatin1String("custom")) {
        const bool overflow = ffi->canvasModel.imageOverflow.value();
        // While the edge style is active, choosing auto or scrollbar keeps the dropdown open so
        // the refill can remove the slider. The edge radio never closes, so the refill can add the
        // slider.
        const bool edge = scrollStyle == QLatin1String("scrolledge");
        QPointer<FFI> bundle = ffi;
        const auto choose = [bundle, button](const QString& style) {
            runDetached(chooseScrollStyle(bundle, button, style), QStringLiteral("Failed to set the scroll style: "));
        };
        // Enabled while the image overflows; the open dropdown follows the flag (makeDisplayMenu).
        v.push_back({RdoMenuButton{translate(*ctx, QStringLiteral("ScrollAuto")), QStringLiteral("scrollauto"),
                                   scrollStyle, choose, !edge, overflow}});
        v.push_back({RdoMenuButton{translate(*ctx, QStringLiteral("Scrollbar")), QStringLiteral("scrollbar"),
                                   scrollStyle, choose, !edge, overflow}});
        v.push_back({RdoMenuButton{translate(*ctx, QStringLiteral("ScrollEdge")), QStringLiteral("scrolledge"),
                                   scrollStyle, choose, false, overflow}});
        if (edge) {
            // Without a stored thickness the slider shows the engine's default zone.
            const double shown = thickness.value_or(100);
            v.push_back({MenuWidgetEntry{[bundle, shown](QWidget* parent) -> QWidget* {
                // The slider shows each step itself; rebuilding the dropdown under the pointer
                // would end the drag.
                return new EdgeThicknessControl(shown, [bundle](double value) {
                    runDetached(setThickness(bundle, int(std::lround(value))),
                                QStringLiteral("Failed to set the edge thickness: "));
                }, parent);
            }}});
        }
        v.push_back({MenuDivider{}});
    }

    // 4. Image quality; 5. codec.
    const QList<TRadioMenu> qualities = co_await toolbarImageQuality(id, ffi);
    if (!ffi || !button) {
        co_return v;
    }
    Entries quality;
    for (const TRadioMenu& r : qualities) {
        quality.push_back(radio(r));
    }
    // The quality submenu is always added, even when empty; the codec submenu below appears only
    // when there are codecs.
    v.push_back({SubmenuButton{translate(*ctx, QStringLiteral("Image Quality")), std::move(quality)}});
    const QList<TRadioMenu> codecs = co_await toolbarCodec(ffi);
    if (!ffi || !button) {
        co_return v;
    }
    if (!codecs.isEmpty()) {
        Entries codec;
        for (const TRadioMenu& r : codecs) {
            codec.push_back(radio(r));
        }
        v.push_back({SubmenuButton{translate(*ctx, QStringLiteral("Codec")), std::move(codec)}});
    }

    // 6. Resolution; 7. virtual displays.
    if (desktop) {
        if (std::optional<ToolbarMenuEntry> r = resolutionsMenu(*ctx, *ffi, id, adjustor, button)) {
            v.push_back(std::move(*r));
        }
        if (showVirtualDisplayMenu(*ffi)) {
            v.push_back({SubmenuButton{translate(*ctx, QStringLiteral("Virtual display")),
                                       getVirtualDisplayMenuChildren(*ffi, id)}});
        }
    }

    // 8. Cursor toggles.
    if (desktop) {
        const QList<TToggleMenu> cursor = co_await toolbarCursor(id, ffi);
        if (!ffi || !button) {
            co_return v;
        }
        if (!cursor.isEmpty()) {
            v.push_back({MenuDivider{}});
            for (const TToggleMenu& t : cursor) {
                v.push_back(check(t));
            }
        }
    }

    // 9. A divider; 10. display toggles.
    v.push_back({MenuDivider{}});
    const QList<TToggleMenu> toggles = co_await toolbarDisplayToggle(id, ffi);
    if (!ffi || !button) {
        co_return v;
    }
    for (const TToggleMenu& t : toggles) {
        v.push_back(check(t));
    }

    // 11. Privacy mode.
    if (desktop) {
        QString privacy;
        // A missing shared privacy state counts as no active mode.
        try {
            privacy = PrivacyModeState::find(*ctx, id).value();
        } catch (const SharedStateMissing&) {
        }
        // Privacy entries appear when a mode is already active, or when the peer supports privacy
        // mode and keyboard control is allowed.
        if (!privacy.isEmpty() || (ffi->ffiModel.pi.features.privacyMode && ffi->ffiModel.keyboard())) {
            const QList<TToggleMenu> modes = toolbarPrivacyMode(privacy, *ffi);
            // A single mode is a plain checkbox; several go into a submenu after a divider.
            if (modes.size() == 1) {
                v.push_back(check(modes.first()));
            } else if (modes.size() > 1) {
                Entries sub;
                for (const TToggleMenu& t : modes) {
                    sub.push_back(check(t));
                }
                v.push_back({MenuDivider{}});
                v.push_back({SubmenuButton{translate(*ctx, QStringLiteral("Privacy mode")), std::move(sub)}});
            }
        }
    }
    // Returns a copy of the built list.
    co_return Entries(v);
}

} // namespace

// The adjustor calls back to leave fullscreen with setFullscreen(false), and the callback checks
// first that setFullscreen is set.
IconSubmenuButton* makeDisplayMenu(WindowContext& ctx, FFI& ffi, std::function<void(bool)> setFullscreen,
                                   QWidget* parent)
{
    auto state = std::make_shared<DisplayMenuState>();
    state->screenAdjustor = std::make_shared<ScreenAdjustor>(ffi, [setFullscreen] {
        if (setFullscreen) {
            setFullscreen(false);
        }
    });
    QPointer<FFI> bundle(&ffi);
    // Each opening calls displayMenuEntries with the bundle's id as it is at that moment, and an
    // empty id once the bundle is gone.
    auto* button = new IconSubmenuButton(
        ctx, &ffi, QStringLiteral("Display Settings"),
        IconSubmenuButton::AsyncEntries([bundle, state](QPointer<IconSubmenuButton> b) {
            // The bundle knows its peer once its session started.
            return displayMenuEntries(bundle, bundle ? bundle->id : QString(), b, state);
        }),
        parent);
    button->setObjectName(QStringLiteral("displayMenu"));
    button->setPicture(QStringLiteral("display"));
    // The scroll styles follow the image overflowing the view in the open dropdown too (the
    // custom scale in it can make it overflow). Set in place: a rebuild would take the scale
    // slider from under the pointer.
    QObject::connect(&ffi.canvasModel.imageOverflow, &ObservableBool::valueChanged, button, [button, bundle] {
        if (!bundle) {
            return;
        }
        // Only actions whose data is one of these three scroll-style values are switched; all
        // other entries keep their state.
        static const QStringList kScrollStyles = {QStringLiteral("scrollauto"), QStringLiteral("scrollbar"),
                                                  QStringLiteral("scrolledge")};
        const bool overflow = bundle->canvasModel.imageOverflow.value();
        for (QAction* a : button->dropdown()->actions()) {
            if (kScrollStyles.contains(a->data().toString())) {
                a->setEnabled(overflow);
            }
        }
    });
    return button;
}
