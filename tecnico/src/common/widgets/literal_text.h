// Texts from outside the program (peers, servers, links) shown as they are. Qt renders a label
// or tooltip text that looks like markup as markup; labels take Qt::PlainText, tooltips this.
#pragma once

#include <QString>
#include <QTextDocument>

inline QString literalToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

// Buttons and menu entries read a single "&" as a shortcut mark and hide it.
inline QString literalButtonText(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
