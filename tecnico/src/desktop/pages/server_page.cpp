#include "desktop/pages/server_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/load_icon.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "common/state_model.h"

DesktopServerPage::DesktopServerPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("serverPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(28);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(5, 0, 5, 0);
    row->addWidget(loadIcon(16, bar));
    row->addStretch(1);
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("cmCloseButton"));
    close->setAutoRaise(true);
    close->setIconSize(QSize(18, 18));
    close->setIcon(QIcon(app_icons::pixmap(app_icons::tabbarGlyph(app_icons::kClose),
                                           MyTheme::tabbar(this).unselectedIconColor, 18, devicePixelRatioF())));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // No callback, no delay and no confirmation: without a client nothing ends.
    connect(close, &QToolButton::clicked, this, [&ctx] { ctx.stateGlobal().windowOperations().close(-1); });
    m_close = close;
    row->addWidget(close);
    column->addWidget(bar);
    auto* empty = new QLabel(translate(ctx, QStringLiteral("Waiting")), this);
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty, 1);
}
