// Files checked in under tests/fixtures (BW_FIXTURES names the folder in every test
// program).
#pragma once

#include <QString>

// Windows programs and libraries, with and without version resources.
inline const QString PeFolder = QStringLiteral(BW_FIXTURES "/pe/");
