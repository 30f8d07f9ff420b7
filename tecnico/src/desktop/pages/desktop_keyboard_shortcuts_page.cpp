/*
 * Builds the keyboard-shortcuts settings page: a scrolling body that lists the platform's action
 * groups with each action's current binding and edit and clear buttons, plus a full page that adds
 * a title bar with back and reset buttons. Settings are read from the engine's local option
 * through readJson. Every change goes through setBinding or a reset, then writeJson, which stores
 * the JSON, reloads the engine's shortcuts and rebuilds the listed content. Button clicks start
 * detached coroutines that guard the page with a QPointer, because the page can be destroyed while
 * a dialog or engine call is awaited.
 */
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QLoggingCategory>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/theme.h"
#include "common/detached.h"
#include "common/shortcut_display.h"
#include "common/shortcut_recording.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/page_stack.h"
#include "common/widgets/themed_icon.h"
#include "common/window_context.h"
#include "desktop/widgets/keyboard_shortcuts/recording_dialog.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/shortcut_settings.h"

namespace {

// Local option key under which the shortcut settings JSON is read and written.
const QString kOption = QStringLiteral("keyboard-shortcuts");
// Pixels per indent level: group entries sit at 16 px, subgroup entries at 32 px, and subgroup
// headings at 16 px.
constexpr int kIndent = 16;
// Fixed width of the compact row's clear slot, so bindings and edit buttons line up whether or not
// a row has a clear button.
constexpr int kClearSlot = 32;

// Copies the bindings into a JSON array in the same order; an empty list gives an empty array.
QJsonArray toArray(const QList<QJsonObject>& bindings)
{
    QJsonArray out;
    for (const QJsonObject& b : bindings) {
        out.append(b);
    }
    return out;
}


// Plain horizontal line of the given thickness, used under each heading.
QFrame* rule(QWidget* parent, int thickness)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(thickness);
    return line;
}

// In the window's theme: the page is built before it joins the window.
QToolButton* shortcutButton(WindowContext& ctx, const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The icon is drawn at 18 px.
    setThemedIcon(ctx, button, icon, 18);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The header, if given, goes first and a stretch goes last; rebuild inserts the content between
// them so it stays above the stretch.
KeyboardShortcutsPageBody::KeyboardShortcutsPageBody(WindowContext& ctx, Settings settings, QWidget* parent)
    : QScrollArea(parent)
    , m_ctx(ctx)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("keyboardShortcutsBody"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(20, 12, 20, 20);
    if (m_settings.header) {
        m_header = m_settings.header;
        layout->addWidget(m_settings.header);
    }
    layout->addStretch(1);
    setWidget(holder);
    // Builds the initial content from the current settings.
    rebuild();
}

// Throws away the previous content widget and builds a fresh one from the current settings. It
// runs after every enable, pass-through, binding or reset change.
void KeyboardShortcutsPageBody::rebuild()
{
    auto* layout = static_cast<QVBoxLayout*>(widget()->layout());
    // The old content is hidden at once, but deleteLater defers its destruction to the event loop,
    // so its widgets still exist if they are further up the call stack.
    if (m_content) {
        layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(widget());
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Read once here; it decides both whether the pass-through toggle is shown and whether any
    // action rows are listed.
    const bool enabled = ShortcutSettings::isEnabled(m_ctx);

    if (m_settings.showToggles) {
        auto* enable = new QCheckBox(translate(m_ctx, QStringLiteral("Enable keyboard shortcuts in remote session")), m_content);
        enable->setObjectName(QStringLiteral("shortcutsEnabled"));
        enable->setChecked(enabled);
        // clicked fires only on user clicks, so the setChecked call above does not start a write.
        connect(enable, &QCheckBox::clicked, this, [this](bool on) {
            runDetached(setEnabled(on), QStringLiteral("Failed to switch keyboard shortcuts: "));
        });
        column->addWidget(enable);
        // Pass-through is offered only while shortcuts are enabled.
        if (enabled) {
            auto* pass = new QCheckBox(translate(m_ctx, QStringLiteral("Pass-through to remote")), m_content);
            pass->setObjectName(QStringLiteral("shortcutsPassThrough"));
            pass->setChecked(ShortcutSettings::isPassThrough(m_ctx));
            connect(pass, &QCheckBox::clicked, this, [this](bool on) {
                runDetached(setPassThrough(on), QStringLiteral("Failed to switch pass-through: "));
            });
            column->addWidget(pass);
        }
    }

    auto* description = new QLabel(translate(m_ctx, QStringLiteral("shortcut-page-description")), m_content);
    description->setObjectName(QStringLiteral("shortcutPageDescription"));
    description->setWordWrap(true);
    setTextRole(description, TextRole::hint);
    column->addWidget(description);

    // When shortcuts are disabled, the page shows only the toggles and the description.
    if (enabled) {
        for (const KeyboardShortcutActionGroup& group :
             filterKeyboardShortcutActionGroupsForPlatform(ShortcutSettings::currentPlatformCapabilities())) {
            column->addWidget(heading(group.name, false, m_content));
            for (const KeyboardShortcutActionGroupChild& child : group.children) {
                // A group child is either a direct entry, placed at indent 1, or a subgroup, whose
                // heading comes first and whose entries go at indent 2.
                if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) {
                    column->addWidget(actionRow(*entry, 1, m_content));
                    continue;
                }
                const auto& subgroup = std::get<KeyboardShortcutActionSubgroup>(child);
                column->addWidget(heading(subgroup.name, true, m_content));
                for (const KeyboardShortcutActionEntry& entry : subgroup.entries) {
                    column->addWidget(actionRow(entry, 2, m_content));
                }
            }
        }
    }
    // Index 1 places the content after the header, and index 0 when there is none; either way it
    // sits before the stretch.
    layout->insertWidget(m_header ? 1 : 0, m_content);
}

// Group headings are demibold in the primary colour with a 14 px top margin. Subgroup headings are
// indented, 12 px hint text, with a 6 px top margin.
QWidget* KeyboardShortcutsPageBody::heading(const QString& name, bool subgroup, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(subgroup ? QStringLiteral("shortcutSubgroupHeading") : QStringLiteral("shortcutGroupHeading"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(subgroup ? kIndent : 0, subgroup ? 6 : 14, 0, 2);
    layout->setSpacing(2);
    auto* text = new QLabel(translate(m_ctx, name), box);
    QFont f = text->font();
    if (subgroup) {
        f.setPixelSize(12);
        setTextRole(text, TextRole::hint);
    } else {
        f.setWeight(QFont::DemiBold);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(fixed_colors::css(fixed_colors::kPrimary)));
    }
    text->setFont(f);
    layout->addWidget(text);
    layout->addWidget(rule(box, 1));
    if (subgroup) {
        // Item 1 is the rule added just above; for subgroups its height is capped at 1 px.
        layout->itemAt(1)->widget()->setMaximumHeight(1);
    }
    return box;
}

// A missing formatted text means the action is unbound: the row shows an em dash in hint style and
// gets no clear button.
QWidget* KeyboardShortcutsPageBody::actionRow(const KeyboardShortcutActionEntry& entry, int indent, QWidget* parent)
{
    const std::optional<QString> text = ShortcutDisplay::formatFor(m_ctx, entry.id, false);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("shortcutRow_") + entry.id);
    auto* label = new QLabel(translate(m_ctx, entry.label), row);
    label->setObjectName(QStringLiteral("shortcutLabel"));
    auto* binding = new QLabel(text.value_or(QStringLiteral("—")), row);
    binding->setObjectName(QStringLiteral("shortcutBinding"));
    if (text) {
        binding->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    } else {
        setTextRole(binding, TextRole::hint);
    }
    auto* edit = shortcutButton(m_ctx, QStringLiteral("edit"), m_settings.editTooltip.value_or(translate(m_ctx, QStringLiteral("Edit"))), row);
    edit->setObjectName(QStringLiteral("shortcutEdit"));
    // The entry is captured by value, so the handler keeps its own copy of the id and label.
    connect(edit, &QToolButton::clicked, this, [this, entry] {
        runDetached(onEdit(entry), QStringLiteral("Failed to record a shortcut: "));
    });
    QToolButton* clear = nullptr;
    if (text) {
        clear = shortcutButton(m_ctx, QStringLiteral("close"), translate(m_ctx, QStringLiteral("Clear")), row);
        clear->setObjectName(QStringLiteral("shortcutClear"));
        connect(clear, &QToolButton::clicked, this, [this, entry] {
            runDetached(onClear(entry), QStringLiteral("Failed to clear a shortcut: "));
        });
    }

    // Compact layout: label and binding share the width 5:4, followed by the edit button and the
    // fixed-width clear slot.
    if (m_settings.compact) {
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(indent * kIndent, 0, 0, 0);
        layout->addWidget(label, 5);
        layout->addWidget(binding, 4);
        layout->addWidget(edit);
        auto* slot = new QWidget(row);
        slot->setFixedWidth(kClearSlot);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        if (clear) {
            slotLayout->addWidget(clear);
        }
        layout->addWidget(slot);
        return row;
    }
    // The list tile: label over binding, the buttons at the end.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent * kIndent, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label);
    texts->addWidget(binding);
    layout->addLayout(texts, 1);
    layout->addWidget(edit);
    if (clear) {
        layout->addWidget(clear);
    } else {
        // Stands in for the missing clear button using the edit button's width, since both buttons
        // come from shortcutButton.
        layout->addSpacing(edit->sizeHint().width());
    }
    return row;
}

// Searches every action entry across all groups, not only the platform-filtered ones; an unknown
// id is returned unchanged.
QString KeyboardShortcutsPageBody::labelFor(const QString& actionId) const
{
    for (const KeyboardShortcutActionEntry& entry : allActionEntries(kKeyboardShortcutActionGroups())) {
        if (entry.id == actionId) {
            return translate(m_ctx, entry.label);
        }
    }
    return actionId;
}

// Current settings, derived from the raw local option string by shortcutSettingsForChange.
QJsonObject KeyboardShortcutsPageBody::readJson() const
{
    return shortcutSettingsForChange(m_ctx.engine().mainGetLocalOption(kOption));
}

// The context is held in a local reference before the await, so it stays usable if the page is
// destroyed meanwhile. The order is: store, then have the engine reload its shortcuts, then
// rebuild only if the page still exists.
QCoro::Task<void> KeyboardShortcutsPageBody::writeJson(QJsonObject settings)
{
    WindowContext& ctx = m_ctx;
    QPointer<KeyboardShortcutsPageBody> self(this);
    co_await ctx.engine().mainSetLocalOption(kOption, encodeShortcutSettings(settings));
    ctx.engine().mainReloadKeyboardShortcuts();
    if (self) {
        self->rebuild();
    }
}

// Reads the current settings and replaces only the bindings array. A nullopt binding clears the
// action, and clearActionId is passed through to replaceShortcutBinding unchanged.
QCoro::Task<void> KeyboardShortcutsPageBody::setBinding(QString actionId, std::optional<QJsonObject> binding,
                                                        std::optional<QString> clearActionId)
{
    QJsonObject settings = readJson();
    settings.insert(QStringLiteral("bindings"),
                    toArray(replaceShortcutBinding(settings.value(u"bindings"), actionId, binding, clearActionId)));
    co_await writeJson(settings);
}

QCoro::Task<void> KeyboardShortcutsPageBody::onEdit(KeyboardShortcutActionEntry entry)
{
    WindowContext& ctx = m_ctx;
    QPointer<KeyboardShortcutsPageBody> self(this);
    // The bindings are captured before the dialog opens, so the dialog works on this snapshot.
    const QList<QJsonObject> bindings = shortcutBindingMapsFrom(readJson().value(u"bindings"));
    // Looks up labels through a weak page pointer and falls back to the raw id once the page is
    // gone.
    const std::function<QString(const QString&)> labels = [self, &ctx](const QString& id) {
        return self ? self->labelFor(id) : id;
    };
    const std::optional<RecordingResult> result =
        co_await showRecordingDialog(ctx, entry.id, translate(ctx, entry.label), labels, bindings);
    // A cancelled dialog, or a page destroyed during it, leaves the settings untouched.
    if (!result || !self) {
        co_return;
    }
    co_await self->setBinding(entry.id, result->binding, result->clearActionId);
}

// Clears the action's binding with no second action to clear.
QCoro::Task<void> KeyboardShortcutsPageBody::onClear(KeyboardShortcutActionEntry entry)
{
    co_await setBinding(entry.id, std::nullopt);
}

QCoro::Task<void> KeyboardShortcutsPageBody::resetToDefaultsWithConfirm()
{
    WindowContext& ctx = m_ctx;
    QPointer<KeyboardShortcutsPageBody> self(this);
    // Without the global FFI there is no dialog manager, so the reset quietly does nothing.
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    const DialogBuilder<bool> builder = [&ctx](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(ctx, QStringLiteral("Reset to defaults")));
        title->setObjectName(QStringLiteral("dialogTitleText"));
        auto* text = new QLabel(translate(ctx, QStringLiteral("shortcut-reset-confirm-tip")));
        text->setObjectName(QStringLiteral("shortcutResetText"));
        text->setWordWrap(true);
        const auto no = [close] { close(false); };
        const auto yes = [close] { close(true); };
        return new CustomAlertDialog(ctx, {.title = title,
                                           .content = text,
                                           .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), no, {.isOutline = true}),
                                                                      dialogButton(ctx, QStringLiteral("OK"), yes)},
                                           .onSubmit = yes,
                                           .onCancel = no});
    };
    // clickMaskDismiss lets a click outside close the dialog; any answer other than true,
    // including none, aborts the reset.
    const std::optional<bool> answer = co_await ffi->dialogManager.show<bool>(builder, {.clickMaskDismiss = true});
    if (!answer.value_or(false) || !self) {
        co_return;
    }
    // The settings are read after the dialog closes, so keys other than bindings are current when
    // they are written back.
    QJsonObject settings = self->readJson();
    QJsonParseError error{};
    const QJsonDocument defaults = QJsonDocument::fromJson(ctx.engine().mainGetDefaultKeyboardShortcuts().toUtf8(), &error);
    // If the defaults are not valid JSON or not an array, the reset stops and nothing is written.
    if (error.error != QJsonParseError::NoError || !defaults.isArray()) {
        co_return;
    }
    // Only the bindings array is replaced, with the engine defaults filtered for this platform's
    // capabilities.
    settings.insert(QStringLiteral("bindings"), toArray(filterDefaultBindingsForPlatform(
                                                    defaults.array(), ShortcutSettings::currentPlatformCapabilities())));
    co_await self->writeJson(settings);
}

// Stores the flag and then rebuilds, so the pass-through toggle and the action list appear or
// disappear to match.
QCoro::Task<void> KeyboardShortcutsPageBody::setEnabled(bool value)
{
    QPointer<KeyboardShortcutsPageBody> self(this);
    co_await ShortcutSettings::setEnabled(m_ctx, value);
    if (self) {
        self->rebuild();
    }
}

// Same pattern as setEnabled: store the pass-through flag, then rebuild if the page still exists.
QCoro::Task<void> KeyboardShortcutsPageBody::setPassThrough(bool value)
{
    QPointer<KeyboardShortcutsPageBody> self(this);
    co_await ShortcutSettings::setPassThrough(m_ctx, value);
    if (self) {
        self->rebuild();
    }
}

// Full page: a title bar with back, title and reset, above a body built with default-constructed
// Settings.
DesktopKeyboardShortcutsPage::DesktopKeyboardShortcutsPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_body(nullptr)
{
    setObjectName(QStringLiteral("keyboardShortcutsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("fullPageTitleBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 12, 6);
    auto* back = shortcutButton(ctx, QStringLiteral("arrow_back"), translate(ctx, QStringLiteral("Back")), bar);
    back->setObjectName(QStringLiteral("pageBack"));
    // Back pops this page off the window's page stack.
    connect(back, &QToolButton::clicked, this, [&ctx] { PageStack::of(ctx).popPage(); });
    barLayout->addWidget(back);
    auto* title = new QLabel(translate(ctx, QStringLiteral("Keyboard shortcuts")), bar);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont f = title->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    barLayout->addWidget(title, 1);
    // The reset button shows its label as text beside the icon instead of as a tooltip.
    auto* reset = shortcutButton(ctx, QStringLiteral("refresh"), QString(), bar);
    reset->setObjectName(QStringLiteral("shortcutsReset"));
    reset->setText(translate(ctx, QStringLiteral("Reset to defaults")));
    reset->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barLayout->addWidget(reset);
    layout->addWidget(bar);

    m_body = new KeyboardShortcutsPageBody(ctx, {}, this);
    layout->addWidget(m_body, 1);
    // Connected after the body exists, because the handler calls through m_body.
    connect(reset, &QToolButton::clicked, this, [this] {
        runDetached(m_body->resetToDefaultsWithConfirm(), QStringLiteral("Failed to reset the keyboard shortcuts: "));
    });
}
