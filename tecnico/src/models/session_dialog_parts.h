// Small pieces the session dialogs share: the title row, the error line and the "<session>-"
// tags.
#pragma once

#include <QLabel>
#include <QLoggingCategory>
#include <QString>
#include <QUuid>

class WindowContext;
class QCheckBox;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcSessionDialogs)

namespace session_dialogs {

QString sid(const QUuid& id);
// "<session>-<suffix>".
QString tag(const QUuid& id, const QString& suffix);
// An icon and the translated title.
QWidget* titleRow(WindowContext& ctx, const QString& icon, const QString& titleKey, QColor iconColor = {});
// A line in the theme's error colour, plain text; hidden while empty.
QLabel* errorLine(const QString& objectName);
void setErrorLine(QLabel* line, const QString& text);
// A compact check box with the translated label in front.
QCheckBox* checkBox(WindowContext& ctx, const QString& labelKey, bool checked, const QString& objectName);
// The text shown on a dialog button for a text key.
QIcon dialogIcon(const QString& name);
// A field's leading icon, in the text colour of the window's theme.
QIcon fieldIcon(WindowContext& ctx, const QString& name);

} // namespace session_dialogs
