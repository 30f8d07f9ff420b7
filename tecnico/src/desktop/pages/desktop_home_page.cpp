#include "desktop/pages/desktop_home_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/pages/main_window_calls.h"
#include "common/translate.h"
#include "utils/uni_links.h"
#include "utils/window_reload.h"
#include "desktop/pages/desktop_tab_page.h"
#include "utils/refresh_wrapper.h"

DesktopHomePage::DesktopHomePage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_title(new QLabel(this))
    , m_settings(new QPushButton(this))
{
    setObjectName(QStringLiteral("homePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    m_settings->setProperty("buttonStyle", QStringLiteral("outlined"));
    layout->addStretch(1);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addWidget(m_settings, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    connect(m_settings, &QPushButton::clicked, this, [this] { DesktopTabPage::onAddSetting(m_ctx); });
    retranslate();
    // The main window's part in the windows: incoming links, the exit check and its calls.
    listenUniLinks(ctx);
    installMainWindowHandler(ctx);
}

bool DesktopHomePage::event(QEvent* event)
{
    if (event->type() == RefreshWrapper::rebuildEventType()) {
        retranslate();
    }
    return QWidget::event(event);
}

void DesktopHomePage::retranslate()
{
    m_title->setText(appName(m_ctx));
    m_settings->setText(translate(m_ctx, QStringLiteral("Settings")));
}
