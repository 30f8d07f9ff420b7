// What a person reads in a label or tooltip: Qt renders a text that looks like markup as markup
// unless the text format says otherwise.
#pragma once

#include <QString>
#include <QTextDocument>

namespace testsupport {

inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace testsupport
