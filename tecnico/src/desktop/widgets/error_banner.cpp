/*
 * Builds two error views. buildErrorBanner makes a rounded strip with an icon, selectable text and
 * a close button, shown only when the error text is non-empty and nothing is loading, and it
 * checks again on each change of either observable. netWorkErrorWidget makes a vertically centred
 * column with a tip, a retry button that refreshes the current user, and the network error text,
 * following the user model's server-error flag and network-error text.
 */
#include "desktop/widgets/error_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/observable.h"
#include "common/outside_text.h"
#include "common/window_context.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "models/ffi_bundle.h"

// Either observable may be null: a null loading counts as not loading and a null err as empty, so
// with no err the banner stays hidden.
QWidget* buildErrorBanner(WindowContext& ctx, ObservableBool* loading, ObservableText* err,
                          std::function<void()> close, QWidget* parent)
{
    auto* outer = new QWidget(parent);
    outer->setObjectName(QStringLiteral("errorBanner"));
    auto* ol = new QVBoxLayout(outer);
    ol->setContentsMargins(0, 0, 0, 14);
    auto* strip = new QWidget(outer);
    strip->setObjectName(QStringLiteral("errorBannerStrip"));
    strip->setAttribute(Qt::WA_StyledBackground, true);
    setSurfaceRole(strip, SurfaceRole::errorBanner);
    strip->setStyleSheet(QStringLiteral("#errorBannerStrip { border-radius: 4px; }"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 6, 6, 6);
    auto* icon = new QLabel(strip);
    icon->setPixmap(app_icons::pixmap(QStringLiteral("info"), QColor::fromRgba(0xFFF95151), 18, 2.0));
    icon->setFixedSize(18, 18);
    row->addWidget(icon);
    auto* text = new QLabel(strip);
    text->setObjectName(QStringLiteral("errorBannerText"));
    // Errors carry servers' texts: shown as they came, never as markup.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    row->addWidget(text, 1, Qt::AlignLeft);
    auto* closeButton = new QToolButton(strip);
    closeButton->setObjectName(QStringLiteral("errorBannerClose"));
    closeButton->setAutoRaise(true);
    closeButton->setIcon(QIcon(app_icons::pixmap(QStringLiteral("close"), QColor(0x9E9E9E), 16, 2.0)));
    // close is moved into the handler, and an empty function makes the button do nothing.
    QObject::connect(closeButton, &QToolButton::clicked, closeButton, [close = std::move(close)] {
        if (close) {
            close();
        }
    });
    row->addWidget(closeButton);
    ol->addWidget(strip, 0, Qt::AlignHCenter);

    // The update lambda can outlive these objects, so it reads them through QPointers and treats a
    // destroyed one as absent.
    QPointer<ObservableBool> loadingGuard(loading);
    QPointer<ObservableText> errGuard(err);
    QPointer<WindowContext> ctxGuard(&ctx);
    auto update = [outer, text, loadingGuard, errGuard, ctxGuard] {
        const bool isLoading = loadingGuard && loadingGuard->value();
        const QString error = errGuard ? errGuard->value() : QString();
        const bool show = !isLoading && !error.isEmpty();
        // The text is translated before it is shown, and the tooltip carries the same text. While
        // the banner is hidden, the old text is left in place.
        if (show && ctxGuard) {
            const QString translated = translate(*ctxGuard, error);
            text->setText(translated);
            text->setToolTip(plainToolTip(translated));
        }
        outer->setVisible(show);
    };
    if (loading) {
        // outer is the context, so these connections end when the banner is destroyed.
        QObject::connect(loading, &ObservableBool::valueChanged, outer, update);
    }
    if (err) {
        QObject::connect(err, &ObservableText::valueChanged, outer, update);
    }
    // Called once so the starting visibility matches the current values before any change arrives.
    update();
    return outer;
}

QWidget* netWorkErrorWidget(WindowContext& ctx, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("networkError"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* tip = new QLabel(translate(ctx, QStringLiteral("network_error_tip")), box);
    tip->setObjectName(QStringLiteral("networkErrorTip"));
    tip->setAlignment(Qt::AlignCenter);
    tip->setWordWrap(true);
    column->addWidget(tip);
    column->addSpacing(16);
    auto* retry = new QPushButton(translate(ctx, QStringLiteral("Retry")), box);
    retry->setObjectName(QStringLiteral("networkErrorRetry"));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* error = new QLabel(box);
    error->setObjectName(QStringLiteral("networkErrorText"));
    error->setTextFormat(Qt::PlainText);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextRole(error, TextRole::error);
    error->setStyleSheet(QStringLiteral("font-size: 11px;"));
    column->addWidget(error);
    column->addStretch(1);

    // Without a global FFI, the widget is returned with an unconnected retry button and empty
    // error text.
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return box;
    }
    UserModel* user = &ffi->userModel;
    QObject::connect(retry, &QPushButton::clicked, box, [user] {
        runDetached(user->refreshCurrentUser(), QStringLiteral("Failed to refresh the current user: "));
    });
    // A server error hides the tip, while the error label always shows the current network-error
    // text, empty or not.
    auto update = [user, tip, error] {
        tip->setVisible(!user->serverError.value());
        error->setText(user->networkError.value());
    };
    QObject::connect(&user->serverError, &ObservableBool::valueChanged, box, update);
    QObject::connect(&user->networkError, &ObservableText::valueChanged, box, update);
    update();
    return box;
}
