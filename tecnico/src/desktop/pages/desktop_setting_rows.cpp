/*
 * Implements the shared settings rows. OptionCheckBox reads its boolean option from a custom
 * getter or from the server or local store, writes the negated value on a click through a setter
 * coroutine, then reads the option back and shows what the store holds. SettingRadio,
 * settingButton, SettingCard and subLabeledWidget are simple builders that translate their text
 * keys and grey the labels of inactive rows.
 */
#include "desktop/pages/desktop_setting_rows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_look.h"
#include "common/window_context.h"

namespace {

// Only ever greys; a label that is not greyed keeps its styled look.
void greyIf(QLabel* label, bool grey)
{
    if (grey) {
        setTextRole(label, TextRole::disabled);
    }
}

} // namespace

// A fake value always makes the row inactive, whatever enabled says, and m_fixed comes from the
// build's fixed options; reacts() needs both to allow it.
OptionCheckBox::OptionCheckBox(WindowContext& ctx, const QString& label, QString key, OptionCheckBoxOptions options,
                               QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_key(std::move(key))
    , m_options(std::move(options))
    , m_enabled(m_options.enabled && !m_options.fakeValue)
    , m_fixed(isOptionFixed(ctx, m_key))
    , m_box(new QCheckBox(this))
    , m_label(new QLabel(translate(ctx, label), this))
{
    setObjectName(QStringLiteral("optionCheckBox_") + m_key);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box);
    // With a trailing widget the label keeps its natural width and a stretch takes the spare room;
    // otherwise the label takes it.
    if (m_options.trailing) {
        layout->addWidget(m_label);
        m_options.trailing->setParent(this);
        layout->addWidget(m_options.trailing);
        layout->addStretch(1);
    } else {
        layout->addWidget(m_label, 1);
    }
    // A fixed option draws its box disabled but leaves its label as it is.
    greyIf(m_label, !m_enabled);
    // An inactive box also ignores the mouse and takes no focus, so its releases reach this
    // widget's mouseReleaseEvent, where requestChange only shows the value again and stops.
    m_box->setEnabled(reacts());
    if (!reacts()) {
        m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_box->setFocusPolicy(Qt::NoFocus);
    }
    // Shows the fake value when one is given, otherwise the stored one.
    showValue(m_options.fakeValue.value_or(read()));
    if (m_options.fakeValue) {
        m_box->setChecked(*m_options.fakeValue);
    }
    // Clicks on the box and releases on the rest of the row both end in requestChange.
    connect(m_box, &QCheckBox::clicked, this, [this](bool) { requestChange(); });
}

// A custom getter replaces the store read entirely, and isServer then plays no part in reading.
bool OptionCheckBox::read() const
{
    if (m_options.optGetter) {
        return m_options.optGetter();
    }
    return m_options.isServer ? mainGetBoolOptionSync(m_ctx, m_key) : mainGetLocalBoolOptionSync(m_ctx, m_key);
}

void OptionCheckBox::showValue(bool value)
{
    // Blocks the box's signals, so showing a value emits no toggled; reverse is applied here, so
    // callers pass the stored value.
    const QSignalBlocker block(m_box);
    m_box->setChecked(m_options.reverse ? !value : value);
}

void OptionCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Only a left-button release that ends inside the row counts, so dragging off the row cancels
    // the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        requestChange();
    }
}

// In both modes the value written is the negation of the stored one: with reverse false, shown =
// read() and value = !read(); with reverse true, shown = !read(), value = read(), which is then
// negated to !read().
void OptionCheckBox::requestChange()
{
    // The box shows what is stored until the store answers.
    const bool shown = m_options.reverse ? !read() : read();
    if (m_options.fakeValue) {
        m_box->setChecked(*m_options.fakeValue);
        return;
    }
    // Undoes the toggle that QCheckBox applied by itself on the click.
    showValue(read());
    if (!reacts()) {
        return;
    }
    bool value = !shown;
    if (m_options.reverse) {
        value = !value;
    }
    // Without a custom setter the write goes to the server or the local store by isServer; ctx is
    // captured by reference, so the window context must outlive the write.
    std::function<QCoro::Task<void>(QString, bool)> setter = m_options.optSetter;
    if (!setter) {
        WindowContext& ctx = m_ctx;
        const bool server = m_options.isServer;
        setter = [&ctx, server](QString key, bool v) -> QCoro::Task<void> {
            return server ? mainSetBoolOption(ctx, key, v) : mainSetLocalBoolOption(ctx, key, v);
        };
    }
    runDetached(change(QPointer<OptionCheckBox>(this), m_key, value, setter),
                QStringLiteral("Failed to set %1: ").arg(m_key));
}

// Static, and given a QPointer, because the widget can be destroyed while the write is awaited;
// nothing is then shown or reported.
QCoro::Task<void> OptionCheckBox::change(QPointer<OptionCheckBox> self, QString key, bool value,
                                         std::function<QCoro::Task<void>(QString, bool)> setter)
{
    co_await setter(key, value);
    if (!self) {
        co_return;
    }
    const bool stored = self->read();
    self->showValue(stored);
    if (self->m_options.update) {
        self->m_options.update(stored);
    }
}

SettingRadio::SettingRadio(WindowContext& ctx, QString value, const QString& groupValue, const QString& label,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_onChanged(std::move(onChanged))
    , m_button(new QRadioButton(this))
{
    setObjectName(QStringLiteral("settingRadio_") + m_value);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Checked when its value equals the group's current value; as it is not auto-exclusive, its
    // state comes only from groupValue, and the clicked handler below sets it checked again so
    // that a click never clears it.
    m_button->setChecked(m_value == groupValue);
    m_button->setAutoExclusive(false);
    // Without a handler the button is disabled and the label greyed.
    m_button->setEnabled(bool(m_onChanged));
    layout->addWidget(m_button);
    auto* text = new QLabel(translate(ctx, label), this);
    greyIf(text, !m_onChanged);
    layout->addWidget(text, 1);
    connect(m_button, &QRadioButton::clicked, this, [this] {
        m_button->setChecked(true);
        if (m_onChanged) {
            m_onChanged(m_value);
        }
    });
}

void SettingRadio::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A left release on the row outside the button also reports the value; the button takes its
    // own releases.
    if (m_onChanged && event->button() == Qt::LeftButton) {
        m_onChanged(m_value);
    }
}

QPushButton* settingButton(WindowContext& ctx, const QString& label, std::function<void()> onPressed, bool enabled,
                           const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(translate(ctx, label), parent);
    button->setObjectName(QStringLiteral("settingButton"));
    // Disabled whenever no handler is given, whatever enabled says.
    button->setEnabled(enabled && onPressed);
    if (!tip.isEmpty()) {
        button->setToolTip(translate(ctx, tip));
    }
    if (onPressed) {
        // The button is the connection's context, so the connection ends with the button.
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    }
    return button;
}

SettingCard::SettingCard(WindowContext& ctx, const QString& title, const QList<QWidget*>& rows, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("settingCard"));
    setMaximumWidth(540);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    auto* heading = new QLabel(translate(ctx, title), this);
    heading->setObjectName(QStringLiteral("settingCardTitle"));
    QFont f = heading->font();
    f.setPixelSize(20);
    heading->setFont(f);
    layout->addWidget(heading);
    // Each row gets its own layout with a 10-pixel right margin inside the card's 20-pixel
    // padding.
    for (QWidget* row : rows) {
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(0, 0, 10, 0);
        indent->addWidget(row);
        layout->addLayout(indent);
    }
}

// The control is reparented into the row; enabled only greys the label, and the control's own
// state stays the caller's.
QWidget* subLabeledWidget(WindowContext& ctx, const QString& label, QWidget* control, bool enabled, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 0, 0, 0);
    auto* text = new QLabel(translate(ctx, label) + QStringLiteral(": "), row);
    greyIf(text, !enabled);
    layout->addWidget(text);
    control->setParent(row);
    layout->addWidget(control, 1);
    return row;
}
