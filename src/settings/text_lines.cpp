/*
 * Splits text into owned line strings in one scan, copying each slice between breaks.
 */
#include "settings/text_lines.h"

QStringList SplitTextLines(QStringView Text)
{
    QStringList Lines;
    const qsizetype N = Text.size();
    qsizetype Start = 0;
    for (qsizetype I = 0; I < N; ++I) {
        const QChar C = Text[I];
        if (C != QLatin1Char('\r') && C != QLatin1Char('\n'))
            continue;
        Lines.append(Text.sliced(Start, I - Start).toString());
        // CR LF counts as one break; without skipping the LF, "a\r\nb" would give an empty middle
        // line.
        if (C == QLatin1Char('\r') && I + 1 < N && Text[I + 1] == QLatin1Char('\n'))
            ++I;
        Start = I + 1;
    }
    if (Start < N)
        Lines.append(Text.sliced(Start).toString());
    return Lines;
}
