#include "common/widgets/custom_alert_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"

namespace {

QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Asks for its content's whole size and scrolls when the window gives it less height.
class FitScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        return {hint.width(), std::min(hint.height(), 80)};
    }
};

} // namespace

CustomAlertDialog::CustomAlertDialog(WindowContext& ctx, CustomAlertDialogOptions options, QWidget* parent)
    : QFrame(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("customAlertDialog"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_StyledBackground, true);
    const ThemeColors& colors = MyTheme::colors(ctx.theme().isDark());
    setStyleSheet(QStringLiteral("#customAlertDialog { background: %1; border: 1px solid rgba(0,0,0,40);"
                                 " border-radius: 12px; }")
                      .arg(css(colors.card)));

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
    auto* contentBox = new QWidget(scroll);
    auto* cl = new QVBoxLayout(contentBox);
    QMargins contentPadding = MyTheme::dialogContentPadding(hasActions);
    if (m_options.title) {
        contentPadding.setTop(16);
    }
    cl->setContentsMargins(contentPadding);
    if (m_options.content) {
        m_options.content->setMaximumWidth(std::min(m_options.content->maximumWidth(), m_options.contentMaxWidth));
        cl->addWidget(m_options.content);
    }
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
    const ThemeColors& colors = MyTheme::colors(ctx.theme().isDark());
    QString sheet;
    if (options.isOutline) {
        sheet = QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                               " border-radius: 6px; padding: 6px 16px; %2 }"
                               "QPushButton:hover { background: rgba(0,0,0,20); }"
                               "QPushButton:focus { border-width: 2px; }"
                               "QPushButton:disabled { color: #9E9E9E; border-color: #9E9E9E; }")
                    .arg(css(colors.primary), options.style);
    } else {
        sheet = QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                               " padding: 7px 17px; %2 }"
                               "QPushButton:focus { border: 2px solid rgba(0,0,0,60); }"
                               "QPushButton:disabled { background: #BDBDBD; color: #F5F5F5; }")
                    .arg(css(colors.primary), options.style);
    }
    button->setStyleSheet(sheet + options.buttonStyle);
    if (onPressed) {
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    } else {
        button->setEnabled(false);
    }
    return button;
}
