/*
 * Builds the small widgets that session dialogs share and finds the session bundle behind a dialog
 * manager. titleRow, errorLine and checkBox return widgets with no parent, so the caller's layout
 * must take them. An error line stays hidden until setErrorLine gives it non-empty text. Tags are
 * the bare session id, a dash and a suffix.
 */
#include "models/session_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"
#include "models/session_dialog_parts.h"

Q_LOGGING_CATEGORY(lcSessionDialogs, "ondaro.session.dialogs")

namespace session_dialogs {

QString sid(const QUuid& id)
{
    // WithoutBraces drops the curly braces, so tags read "<uuid>-suffix".
    return id.toString(QUuid::WithoutBraces);
}

QString tag(const QUuid& id, const QString& suffix)
{
    // For example, suffix "wait-uac" gives "<uuid>-wait-uac".
    return sid(id) + QLatin1Char('-') + suffix;
}

QIcon dialogIcon(const QString& name)
{
    // Same size and scale as fieldIcon; only the colour differs, a fixed white instead of the
    // theme's text colour.
    return QIcon(app_icons::pixmap(name, QColor(Qt::white), 20, 2.0));
}

QIcon fieldIcon(WindowContext& ctx, const QString& name)
{
    // The colour is read when the icon is built, from the theme's dark flag at that moment.
    return QIcon(app_icons::pixmap(name, MyTheme::colors(ctx.theme().isDark()).text, 20, 2.0));
}

QWidget* titleRow(WindowContext& ctx, const QString& icon, const QString& titleKey, QColor iconColor)
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    // An empty icon name skips both the glyph and its spacing, so the text starts at the left
    // edge.
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(title);
        glyph->setObjectName(QStringLiteral("dialogTitleIcon"));
        // A default-constructed QColor is invalid, so the theme's primary colour applies unless
        // the caller passes one.
        const QColor color = iconColor.isValid() ? iconColor : MyTheme::colors(ctx.theme().isDark()).primary;
        glyph->setPixmap(app_icons::pixmap(icon, color, 28, 2.0));
        row->addWidget(glyph);
        row->addSpacing(10);
    }
    auto* label = new QLabel(translate(ctx, titleKey), title);
    label->setObjectName(QStringLiteral("dialogTitleText"));
    // Plain text, so markup in a translation shows literally.
    label->setTextFormat(Qt::PlainText);
    // Stretch 1 lets the title take the leftover width.
    row->addWidget(label, 1);
    return title;
}

QLabel* errorLine(const QString& objectName)
{
    auto* line = new QLabel;
    line->setObjectName(objectName);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    setTextRole(line, TextRole::error);
    line->hide();
    return line;
}

void setErrorLine(QLabel* line, const QString& text)
{
    // A null line is ignored.
    if (line) {
        line->setText(text);
        line->setVisible(!text.isEmpty());
    }
}

QCheckBox* checkBox(WindowContext& ctx, const QString& labelKey, bool checked, const QString& objectName)
{
    auto* box = new QCheckBox(translate(ctx, labelKey));
    box->setObjectName(objectName);
    box->setChecked(checked);
    return box;
}

} // namespace session_dialogs

FFI* bundleOf(OverlayDialogManager& dialogManager)
{
    // Null when the manager has no parent or its parent is not an FFI.
    return qobject_cast<FFI*>(dialogManager.parent());
}

void closeSessionOf(OverlayDialogManager& dialogManager)
{
    FFI* ffi = bundleOf(dialogManager);
    if (ffi) {
        sessionWindowServices(ffi->context()).closeConnection(ffi->id);
    } else {
        // With no bundle, the manager's own window context closes its connection.
        closeConnection(dialogManager.context());
    }
}
