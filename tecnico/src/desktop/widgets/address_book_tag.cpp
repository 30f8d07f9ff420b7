/*
 * Draws and drives one tag chip and the grid that holds chips. A chip paints a rounded box with an
 * optional colour dot and an elided name, reading the tag's colour from the FFI bundle's
 * address-book model as it paints, and turns a click into `tapped`. A right-button release over
 * the chip, or a left press held for the platform's press-and-hold interval, opens a menu of
 * Rename, Change Color and Delete, each of which runs its model call detached. The grid builds one
 * chip per name and reapplies the caller's selection predicate on refreshSelection.
 */
#include "desktop/widgets/address_book_tag.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>

#include "common/detached.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/color_picker_dialog.h"
#include "common/widgets/flow_layout.h"
#include "common/window_context.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/popup_menu.h"
#include "models/ffi_bundle.h"

namespace {

// Pixel geometry: kDot is the dot's diameter, kPadX the inner horizontal padding, kHeight the
// drawn box's height and kMargin the empty band around the box on every side.
constexpr int kDot = 8;
constexpr int kPadX = 8;
constexpr int kHeight = 24;
constexpr int kMargin = 4;

// The rename dialog's check. Compared trimmed, as the trimmed name is what gets renamed.
std::optional<QString> checkTagName(WindowContext& ctx, const QString& oldName, const QString& typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        return translate(ctx, QStringLiteral("Can not be empty"));
    }
    FFI* ffi = globalFFI(ctx);
    // The old name is exempt, so keeping it passes; without a bundle only emptiness is refused.
    if (ffi && name != oldName && ffi->abModel.currentAbTags().contains(name)) {
        return translate(ctx, QStringLiteral("Already exists"));
    }
    return std::nullopt;
}

void renameTag(WindowContext& ctx, const QString& name)
{
    // The dialog outlives this call, so both callbacks hold a guarded pointer and do nothing once
    // the window context is gone.
    QPointer<WindowContext> guard(&ctx);
    runDetached(renameDialog(
                    ctx, name,
                    [guard, name](QString newName) {
                        FFI* ffi = guard ? globalFFI(*guard) : nullptr;
                        // An unchanged name sends no rename.
                        if (ffi && newName != name) {
                            runDetached(ffi->abModel.renameTag(name, newName), QStringLiteral("Failed to rename tag: "));
                        }
                    },
                    [guard, name](const QString& typed) -> std::optional<QString> {
                        return guard ? checkTagName(*guard, name, typed) : std::nullopt;
                    }),
                QStringLiteral("Failed to show the rename dialog: "));
}

// The context arrives guarded and the name by value because the coroutine suspends at the colour
// dialog; the bundle gets its own guard, rechecked after the await.
QCoro::Task<void> changeTagColor(QPointer<WindowContext> ctx, QString name)
{
    FFI* ffi = ctx ? globalFFI(*ctx) : nullptr;
    if (!ffi) {
        co_return;
    }
    QPointer<FFI> bundle(ffi);
    const QColor start = ffi->abModel.getCurrentAbTagColor(name);
    const QColor picked = co_await showColorPickerDialog(*ctx, ffi->dialogManager, start);
    // Nothing is written when the picked colour equals the start colour, compared as RGBA so alpha
    // counts too.
    if (bundle && picked.rgba() != start.rgba()) {
        runDetached(bundle->abModel.setTagColor(name, picked.rgba()), QStringLiteral("Failed to change tag color: "));
    }
}

} // namespace

MenuConfig abMenuConfig()
{
    return {.itemHeight = 20, .dividerHeight = 3, .accentColor = QColor::fromRgba(0xFF0071FF)};
}

MenuEntryPtr getEntry(const QString& text, std::function<void()> action)
{
    // The entry builds the label from the style it is given, as plain text so a tag name is never
    // read as markup, with 12 px side margins.
    return std::make_shared<MenuEntryButton>(
        [text](const MenuTextStyle& style) -> QWidget* {
            auto* label = new QLabel(text);
            label->setObjectName(QStringLiteral("menuEntryText"));
            label->setTextFormat(Qt::PlainText);
            label->setStyleSheet(style.css());
            return label;
        },
        std::move(action), QMargins(12, 0, 12, 0), true);
}

AddressBookTag::AddressBookTag(WindowContext& ctx, QString name, bool selected, bool showActionMenu, QWidget* parent)
    : QAbstractButton(parent)
    , m_ctx(ctx)
    , m_name(std::move(name))
    , m_selected(selected)
    , m_showActionMenu(showActionMenu)
{
    setObjectName(QStringLiteral("addressBookTag"));
    // A chip narrower than its name (a long tag in the panel) draws the name cut with an ellipsis.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setProperty("elidesText", true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Tag names come from the server: shown as they are, never as markup.
    setText(m_name == kUntagged ? translate(ctx, m_name) : outsideText(m_name));
    setToolTip(plainToolTip(text()));
    // A click does not change m_selected; the owner decides and calls setSelectedTag.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT tapped(m_name); });
}

AddressBookTag::~AddressBookTag()
{
    // A pending long-press timer is cancelled here; its callback also checks a guarded pointer.
    cancelLongPress();
}

void AddressBookTag::setSelectedTag(bool selected)
{
    // Repaints only on a real change.
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

bool AddressBookTag::hasActionMenu() const
{
    return m_showActionMenu && m_name != kUntagged;
}

QColor AddressBookTag::tagColor() const
{
    FFI* ffi = globalFFI(m_ctx);
    // Without a bundle the chip falls back to the untagged colour.
    return ffi ? ffi->abModel.getCurrentAbTagColor(m_name) : QColor::fromRgba(kUntaggedColor);
}

std::optional<QColor> AddressBookTag::dotColor() const
{
    if (m_name == kUntagged) {
        return std::nullopt;
    }
    // A selected chip is filled with the tag colour, so its dot turns white to stay visible.
    return m_selected ? QColor(Qt::white) : tagColor();
}

QColor AddressBookTag::backgroundColor() const
{
    return m_selected ? tagColor() : MyTheme::colors(this).background;
}

QSize AddressBookTag::sizeHint() const
{
    // A little room over the advance: the label is cut only when the chip is at its widest.
    const int label = fontMetrics().horizontalAdvance(text()) + 4;
    const int dot = m_name == kUntagged ? 0 : kDot + 6;
    // The label part is capped at 244 px. Example: a name 300 px wide with a dot gives min(304,
    // 244) + 14 + 16 + 8 = 282 wide and 24 + 8 = 32 high.
    return {std::min(label, 244) + dot + 2 * kPadX + 2 * kMargin, kHeight + 2 * kMargin};
}

QSize AddressBookTag::minimumSizeHint() const
{
    // The floor is the width of two wide letters and an ellipsis, whatever the name's length.
    const int label = fontMetrics().horizontalAdvance(QStringLiteral("MM") + QChar(0x2026));
    const int dot = m_name == kUntagged ? 0 : kDot + 6;
    return {label + dot + 2 * kPadX + 2 * kMargin, kHeight + 2 * kMargin};
}

void AddressBookTag::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset by kMargin, so the outline and the rounding stay inside the widget.
    const QRectF box = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const ThemeColors& colors = MyTheme::colors(this);
    // An unselected chip gets a thin outline a little darker than the theme's hover colour; a
    // selected one is a solid fill with no border.
    p.setPen(m_selected ? Qt::NoPen : QPen(colors.hover.darker(115), 1));
    p.setBrush(backgroundColor());
    p.drawRoundedRect(box, 6, 6);
    qreal x = box.left() + kPadX;
    // Untagged has no dot, so its text starts right after the padding.
    if (const auto dot = dotColor()) {
        p.setPen(Qt::NoPen);
        p.setBrush(*dot);
        p.drawEllipse(QRectF(x, box.center().y() - kDot / 2.0, kDot, kDot));
        x += kDot + 6;
    }
    p.setPen(m_selected ? QColor(Qt::white) : colors.text);
    // The text box ends kPadX before the right edge, and the name is elided to that width.
    const QRectF textBox(x, box.top(), box.right() - kPadX - x, box.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

void AddressBookTag::mousePressEvent(QMouseEvent* event)
{
    // Each press starts fresh, so a stale long-press flag never swallows a later click.
    m_longPressed = false;
    if (hasActionMenu() && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        // Recorded only when a menu can open; showMenu anchors the menu at this point.
        m_pressGlobal = event->globalPosition().toPoint();
    }
    // A right press stops here and never reaches the button, so it neither presses it nor emits
    // clicked; the menu opens on the release instead.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && hasActionMenu()) {
        cancelLongPress();
        QPointer<AddressBookTag> self(this);
        // The guarded self covers a chip deleted before the timer fires, and isDown() covers a
        // press that has already ended.
        m_longPress = m_ctx.clock().singleShot(QGuiApplication::styleHints()->mousePressAndHoldInterval(), [self] {
            if (self && self->isDown()) {
                // The release that follows is no tap.
                self->m_longPressed = true;
                // The button is released before the menu opens, so it is not left drawn as
                // pressed.
                self->setDown(false);
                self->showMenu();
            }
        });
    }
    QAbstractButton::mousePressEvent(event);
}

void AddressBookTag::mouseReleaseEvent(QMouseEvent* event)
{
    // Every release stops the timer, so a short press stays a tap.
    cancelLongPress();
    if (event->button() == Qt::RightButton) {
        event->accept();
        // The menu opens only if the right-button release lands on the chip.
        if (hasActionMenu() && rect().contains(event->position().toPoint())) {
            showMenu();
        }
        return;
    }
    // After a long press the release is consumed, so no clicked or tapped follows; std::exchange
    // also clears the flag for the next press.
    if (std::exchange(m_longPressed, false)) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void AddressBookTag::cancelLongPress()
{
    if (m_longPress) {
        m_longPress->cancel();
        m_longPress.reset();
    }
}

void AddressBookTag::showMenu()
{
    if (!hasActionMenu()) {
        return;
    }
    QPointer<WindowContext> guard(&m_ctx);
    // The name is copied because the entries' actions can run after this chip is gone.
    const QString name = m_name;
    const QList<MenuEntryPtr> entries{
        getEntry(translate(m_ctx, QStringLiteral("Rename")),
                 [guard, name] {
                     if (guard) {
                         renameTag(*guard, name);
                     }
                 }),
        getEntry(translate(m_ctx, QStringLiteral("Change Color")),
                 [guard, name] { runDetached(changeTagColor(guard, name), QStringLiteral("Failed to change tag color: ")); }),
        getEntry(translate(m_ctx, QStringLiteral("Delete")),
                 [guard, name] {
                     FFI* ffi = guard ? globalFFI(*guard) : nullptr;
                     if (ffi) {
                         runDetached(ffi->abModel.deleteTag(name), QStringLiteral("Failed to delete tag: "));
                     }
                 }),
    };
    const QList<QWidget*> rows = buildMenuRows(entries, this, abMenuConfig());
    // A zero-size rect at the last press, mapped into chip coordinates; with no press recorded,
    // the whole window's rectangle in chip coordinates.
    const QRect anchor = m_pressGlobal ? QRect(mapFromGlobal(*m_pressGlobal), QSize(0, 0))
                                       : QRect(mapFrom(window(), QPoint(0, 0)), window()->size());
    runDetached(showMenuAt(this, rows, anchor, 8.0), QStringLiteral("Failed to show the tag menu: "));
    // Emitted once the menu has been started detached.
    Q_EMIT menuShown();
}

TagChipGrid::TagChipGrid(WindowContext& ctx, const QStringList& names, std::function<bool(const QString&)> isSelected,
                         bool showActionMenu, QWidget* parent)
    : QWidget(parent)
    , m_isSelected(std::move(isSelected))
{
    setObjectName(QStringLiteral("tagChipGrid"));
    auto* flow = new FlowLayout(this, 0, 0);
    for (const QString& name : names) {
        // A null predicate leaves every chip unselected.
        auto* chip = new AddressBookTag(ctx, name, m_isSelected && m_isSelected(name), showActionMenu, this);
        // Chip taps are forwarded unchanged as the grid's own signal.
        connect(chip, &AddressBookTag::tapped, this, &TagChipGrid::tapped);
        flow->addWidget(chip);
        m_chips << chip;
    }
}

void TagChipGrid::refreshSelection()
{
    for (AddressBookTag* chip : std::as_const(m_chips)) {
        // The chips are fixed at construction; only each chip's selection is re-read from the
        // predicate.
        chip->setSelectedTag(m_isSelected && m_isSelected(chip->name()));
    }
}
