// Whether text in a font lines up in columns. Measured on the glyphs: some monospaced fonts
// (the machine's fallback for "monospace" may be one) leave the font file's fixed-pitch flag
// unset, so QFontInfo::fixedPitch says false for them.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace testsupport {

inline bool isMonospaced(const QFont& font)
{
    const QFontMetrics fm(font);
    return fm.horizontalAdvance(QStringLiteral("iiiiii")) == fm.horizontalAdvance(QStringLiteral("MMMMMM")) &&
           fm.horizontalAdvance(QStringLiteral("......")) == fm.horizontalAdvance(QStringLiteral("WWWWWW"));
}

} // namespace testsupport
