#include "common/translate.h"

#include <QStringList>

#include "common/window_context.h"
#include "common/platform_model.h"

QString translateWith(const QString& text, const std::function<QString(const QString&)>& lookup)
{
    const QString separator = QStringLiteral(": ");
    if (text.startsWith(QLatin1String("Failed to")) && text.contains(separator)) {
        QStringList pieces = text.split(separator);
        for (QString& piece : pieces) {
            // A piece cannot begin with "Failed to" and hold ": " again, so one level is all.
            piece = lookup(piece);
        }
        return pieces.join(separator);
    }
    return lookup(text);
}

QString translate(WindowContext& ctx, const QString& text)
{
    return translateWith(text, [&ctx](const QString& key) { return ctx.platformFFI().translate(key, ctx.localeName()); });
}
