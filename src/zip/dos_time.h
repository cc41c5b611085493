// MS-DOS date and time stamps as the ZIP format stores them (APPNOTE 4.4.6):
// the date in the high 16 bits, the time in the low 16 bits, local time, two-second
// resolution.
#pragma once

#include <QDateTime>
#include <QtGlobal>

// The stamp of a local date and time: date = (year - 1980) * 512 + month * 32 + day,
// time = hour * 2048 + minute * 32 + second / 2 (milliseconds dropped).
// A year before 1980 or after 2107, or an invalid QDateTime, gives 0.
quint32 DateTimeToDosStamp(const QDateTime &local);

// The same stamp for a time in seconds since the epoch, and for now, in local time.
// Unlike a conversion through QDateTime they do not look at the time-zone file again on
// every call, which costs a system call per archived file.
quint32 UnixTimeToDosStamp(qint64 Secs);
quint32 CurrentDosStamp();

// The local date and time of a stamp. Throws EZipFileError when the stamp holds no
// valid date or time (0, month 13, 30 February, 24:00, second 60 ...).
QDateTime DosStampToDateTime(quint32 stamp);
