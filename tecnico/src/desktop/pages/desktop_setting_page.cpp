#include "desktop/pages/desktop_setting_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

#include "common/object_registry.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/page_stack.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_tab_page.h"
#include "utils/refresh_wrapper.h"
#include "common/widgets/tab_controller.h"

namespace {
constexpr SettingsTabKey kAll[] = {SettingsTabKey::general, SettingsTabKey::safety,  SettingsTabKey::network,
                                   SettingsTabKey::display, SettingsTabKey::account, SettingsTabKey::printer,
                                   SettingsTabKey::about};
}

QString settingsTabLabel(SettingsTabKey key)
{
    switch (key) {
    case SettingsTabKey::general:
        return QStringLiteral("General");
    case SettingsTabKey::safety:
        return QStringLiteral("Security");
    case SettingsTabKey::network:
        return QStringLiteral("Network");
    case SettingsTabKey::display:
        return QStringLiteral("Display");
    case SettingsTabKey::account:
        return QStringLiteral("Account");
    case SettingsTabKey::printer:
        return QStringLiteral("Printer");
    case SettingsTabKey::about:
        break;
    }
    return QStringLiteral("About");
}

DesktopSettingPage::DesktopSettingPage(WindowContext& ctx, SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_current(initialPage)
    , m_list(new QListWidget(this))
    , m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("settingsPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_list->setFixedWidth(200);
    m_list->setFrameShape(QFrame::NoFrame);
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    m_title->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_title->setContentsMargins(24, 24, 24, 24);
    row->addWidget(m_list);
    row->addWidget(m_title, 1);
    retranslate();
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(std::size(kAll))) {
            showPage(kAll[row]);
        }
    });
}

void DesktopSettingPage::showPage(SettingsTabKey key)
{
    m_current = key;
    m_list->setCurrentRow(static_cast<int>(key));
    m_title->setText(translate(m_ctx, settingsTabLabel(key)));
}

QList<SettingsTabKey> DesktopSettingPage::tabKeys()
{
    return QList<SettingsTabKey>(std::begin(kAll), std::end(kAll));
}

void handleUpdate(WindowContext&, const QString& updateUrl)
{
    qCInfo(lcTabs).noquote() << QStringLiteral("handleUpdate %1").arg(updateUrl);
}

void DesktopSettingPage::switch2page(WindowContext& ctx, SettingsTabKey key)
{
    DesktopTabPage::onAddSetting(ctx, key);
    const auto* controller = ctx.registry().find<DesktopTabController>();
    if (auto* page = controller ? qobject_cast<DesktopSettingPage*>(controller->widget(QStringLiteral("Settings"))) : nullptr) {
        page->showPage(key);
    }
}

bool DesktopSettingPage::event(QEvent* event)
{
    if (event->type() == RefreshWrapper::rebuildEventType()) {
        retranslate();
    }
    return QWidget::event(event);
}

void DesktopSettingPage::retranslate()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (SettingsTabKey key : kAll) {
        m_list->addItem(translate(m_ctx, settingsTabLabel(key)));
    }
    showPage(m_current);
}

ShortcutsConfigureRow::ShortcutsConfigureRow(WindowContext& ctx, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("shortcutsConfigureRow"));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 0, 6);
    auto* text = new QLabel(translate(ctx, QStringLiteral("Configure shortcuts...")), this);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    auto* arrow = new QLabel(this);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setPixmap(app_icons::pixmap(QStringLiteral("arrow_right"), palette().color(QPalette::WindowText), 16,
                                       devicePixelRatioF()));
    layout->addWidget(arrow);
    setMinimumHeight(text->sizeHint().height() + 12);
    connect(this, &QPushButton::clicked, this,
            [&ctx] { PageStack::of(ctx).pushPage(new DesktopKeyboardShortcutsPage(ctx)); });
}
