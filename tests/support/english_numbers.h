// Numbers written as the tests expect them ("1,234 files"), whatever the machine's
// locale, for as long as the object lives.
#pragma once

#include <QLocale>

struct TEnglishNumbers {
    const QLocale Before;
    TEnglishNumbers() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~TEnglishNumbers() { QLocale::setDefault(Before); }
};
