// Texts from outside the program (peers, servers, links) shown as they are. Qt renders a label
// or tooltip text that looks like markup as markup; labels take Qt::PlainText, tooltips this.
#pragma once

#include <QString>
#include <QTextDocument>

inline QString literalToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}
