#include "common/widgets/custom_alert_dialog.h"

#include <QApplication>
#include <QPointer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"

namespace {

// Asks for its content's whole size and scrolls when the window gives it less height. Its
// height follows its width, so wrapped text is measured at the width it gets.
class FitScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        return {hint.width(), std::min(hint.height(), 80)};
    }
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return widget() ? widget()->heightForWidth(width) : -1; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        fitScrollBar();
        QScrollArea::resizeEvent(event);
    }
    // A line shown or hidden inside the content (an error under a field) changes what the area
    // asks for; the dialog then takes the new height instead of scrolling its fields away.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            fitScrollBar();
        }
        return QScrollArea::event(event);
    }

private:
    // Qt measures the content at the viewport's current width: once a scroll bar has narrowed
    // it, wrapped text stays taller than the room and the bar never leaves. Decide at full width.
    void fitScrollBar()
    {
        if (!widget()) {
            return;
        }
        const QSize room = maximumViewportSize();
        const int need = widget()->hasHeightForWidth() ? widget()->heightForWidth(room.width())
                                                       : widget()->minimumSizeHint().height();
        setVerticalScrollBarPolicy(need <= room.height() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
};

// Holds the content with its padding. The content is at most its maximum width even in a wider
// dialog, so its height is measured at that width, not at the box's.
class ContentBox final : public QWidget {
public:
    ContentBox(QWidget* content, const QMargins& padding, QWidget* parent)
        : QWidget(parent)
        , m_content(content)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding);
        if (content) {
            layout->addWidget(content);
        }
    }
    bool hasHeightForWidth() const override { return m_content && m_content->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        const QMargins m = layout()->contentsMargins();
        const int inner = std::min(width - m.left() - m.right(), m_content->maximumWidth());
        const int height = std::clamp(m_content->heightForWidth(inner), m_content->minimumHeight(), m_content->maximumHeight());
        return height + m.top() + m.bottom();
    }

private:
    QPointer<QWidget> m_content;
};

// The narrowest width in [low, high] at which the widget is no taller than at `high`: wrapped
// text then uses the width it may have instead of settling on a narrow column.
int widthForLeastHeight(const QWidget& w, int low, int high)
{
    const int least = w.heightForWidth(high);
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (w.heightForWidth(mid) <= least) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return high;
}

} // namespace

CustomAlertDialog::CustomAlertDialog(WindowContext& /*ctx*/, CustomAlertDialogOptions options, QWidget* parent)
    : QFrame(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("customAlertDialog"));
    setFocusPolicy(Qt::ClickFocus);
    setSurfaceRole(this, SurfaceRole::dialog);
    setStyleSheet(QStringLiteral("#customAlertDialog { border-radius: 18px; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool hasActions = m_options.actions.has_value();

    if (m_options.title) {
        auto* titleBox = new QWidget(this);
        titleBox->setObjectName(QStringLiteral("dialogTitle"));
        auto* l = new QVBoxLayout(titleBox);
        l->setContentsMargins(m_options.titlePadding.value_or(MyTheme::dialogTitlePadding()));
        l->addWidget(m_options.title);
        column->addWidget(titleBox);
    }

    auto* scroll = new FitScrollArea(this);
    scroll->setObjectName(QStringLiteral("dialogContentScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    QMargins contentPadding = MyTheme::dialogContentPadding(hasActions);
    if (m_options.title) {
        contentPadding.setTop(16);
    }
    if (m_options.content) {
        m_options.content->setMaximumWidth(std::min(m_options.content->maximumWidth(), m_options.contentMaxWidth));
    }
    auto* contentBox = new ContentBox(m_options.content, contentPadding, scroll);
    scroll->setWidget(contentBox);
    column->addWidget(scroll, 1);

    if (hasActions) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("dialogActions"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(MyTheme::dialogActionsPadding());
        rl->setSpacing(0);
        rl->addStretch(1);
        bool first = true;
        for (QWidget* action : *m_options.actions) {
            if (!first) {
                rl->addSpacing(MyTheme::dialogButtonPadding().left() / 2);
            }
            first = false;
            rl->addWidget(action);
        }
        column->addWidget(row);
    }
    QApplication::instance()->installEventFilter(this);
}

CustomAlertDialog::~CustomAlertDialog()
{
    if (auto* app = QApplication::instance()) {
        app->removeEventFilter(this);
    }
}

QSize CustomAlertDialog::sizeHint() const
{
    const QSize base = QFrame::sizeHint();
    const QMargins padding = MyTheme::dialogContentPadding(m_options.actions.has_value());
    const int widest = std::min(std::max(base.width(), m_options.contentMaxWidth + padding.left() + padding.right()),
                                maximumWidth());
    // Fields fill the width the content may have, as the toolkit's dialogs lay them out; text
    // alone takes the narrowest width at which it is no taller.
    const bool fills = m_options.content && m_options.content->layout() &&
                       (m_options.content->layout()->expandingDirections() & Qt::Horizontal) &&
                       m_options.content->maximumWidth() > m_options.content->minimumWidth();
    int width = base.width();
    if (fills) {
        width = widest;
    } else if (hasHeightForWidth()) {
        width = widthForLeastHeight(*this, std::min(base.width(), widest), widest);
    }
    return {width, hasHeightForWidth() ? heightForWidth(width) : base.height()};
}

bool CustomAlertDialog::ownsWidget(const QObject* object) const
{
    if (!object || !object->isWidgetType()) {
        return false;
    }
    const auto* w = static_cast<const QWidget*>(object);
    return w == this || isAncestorOf(w);
}

bool CustomAlertDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !ownsWidget(watched)) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool down = type == QEvent::KeyPress;
    switch (key->key()) {
    case Qt::Key_Escape:
        if (down && m_options.onCancel) {
            m_options.onCancel();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_tabPressed || !m_options.onSubmit) {
            return false;
        }
        if (down) {
            m_options.onSubmit();
        }
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (down) {
            focusNextControl();
            m_tabPressed = true;
        }
        return true;
    default:
        return false;
    }
}

void CustomAlertDialog::focusNextControl()
{
    QList<QWidget*> controls;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
            controls.append(w);
        }
    }
    if (controls.isEmpty()) {
        return;
    }
    const auto current = controls.indexOf(focusWidget());
    QWidget* next = controls[current < 0 ? 0 : (current + 1) % controls.size()];
    next->setFocus(Qt::TabFocusReason);
}

void CustomAlertDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, &CustomAlertDialog::requestFocusIfLost);
}

void CustomAlertDialog::requestFocusIfLost()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !ownsWidget(focused)) {
        setFocus(Qt::OtherFocusReason);
    }
}

QPushButton* dialogButton(WindowContext& ctx, const QString& text, std::function<void()> onPressed,
                          const DialogButtonOptions& options, QWidget* parent)
{
    auto* button = new QPushButton(translate(ctx, text), parent);
    button->setObjectName(options.isOutline ? QStringLiteral("dialogButtonOutline") : QStringLiteral("dialogButton"));
    button->setProperty("textKey", text);
    if (!options.icon.isNull()) {
        button->setIcon(options.icon);
    }
    // A focused dialog button is pressed by Enter once Tab has handed it the focus.
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    // Colours are the theme's elevated and outlined buttons (the window's style sheet); the
    // button's own sheet gives shape and the caller's additions.
    if (options.isOutline) {
        button->setProperty("buttonStyle", QStringLiteral("outlined"));
    }
    const QString sheet = QStringLiteral("QPushButton { border-radius: 8px; padding: 6px 16px; %1 }"
                                         "QPushButton:focus { border: 2px solid rgba(0,113,255,160); }")
                              .arg(options.style);
    button->setStyleSheet(sheet + options.buttonStyle);
    if (onPressed) {
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    } else {
        button->setEnabled(false);
    }
    return button;
}
