// Splitting text into lines the way every text file of the program is read.
#pragma once

#include <QStringList>
#include <QStringView>

// The lines of Text: CR LF, a lone CR and a lone LF each end a line; a break at the
// very end adds no empty line after it.
QStringList SplitTextLines(QStringView Text);
