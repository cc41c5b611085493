/*
 * Converts between a QDateTime or Unix seconds and the packed 32-bit MS-DOS stamp. Encoding goes
 * through local time and decoding builds a local QDateTime. Both encoders pack the same fields the
 * same way, with the year counted from 1980.
 */
#include "zip/dos_time.h"

#include "zip/zip_error.h"

#include <algorithm>
#include <ctime>

quint32 DateTimeToDosStamp(const QDateTime &local)
{
    if (!local.isValid())
        return 0;
    // Converting first makes a UTC or offset QDateTime stamp its local wall-clock time.
    const QDateTime t = local.toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    // For 2024-03-15 13:45:31 the date is 44 * 512 + 3 * 32 + 15 = 22639 and the time is 13 * 2048
    // + 45 * 32 + 15 = 28079; decoding gives back 13:45:30.
    const quint32 date =
        quint32(d.year() - 1980) * 512 + quint32(d.month()) * 32 + quint32(d.day());
    const quint32 time =
        quint32(tm.hour()) * 2048 + quint32(tm.minute()) * 32 + quint32(tm.second()) / 2;
    return (date << 16) | time;
}

quint32 UnixTimeToDosStamp(qint64 Secs)
{
    const time_t t = time_t(Secs);
    struct tm local {
    };
    // A failing localtime_r also gives 0, just as an out-of-range year does.
    if (!localtime_r(&t, &local) || local.tm_year + 1900 < 1980 || local.tm_year + 1900 > 2107)
        return 0;
    const quint32 date = quint32(local.tm_year + 1900 - 1980) * 512 +
                         quint32(local.tm_mon + 1) * 32 + quint32(local.tm_mday);
    const quint32 time = quint32(local.tm_hour) * 2048 + quint32(local.tm_min) * 32 +
                         quint32(std::min(local.tm_sec, 59)) / 2; // a leap second is not one
    return (date << 16) | time;
}

quint32 CurrentDosStamp()
{
    return UnixTimeToDosStamp(qint64(std::time(nullptr)));
}

QDateTime DosStampToDateTime(quint32 stamp)
{
    const int year = 1980 + int(stamp >> 25);
    const int month = int((stamp >> 21) & 0x0F);
    const int day = int((stamp >> 16) & 0x1F);
    const int hour = int((stamp >> 11) & 0x1F);
    const int minute = int((stamp >> 5) & 0x3F);
    // Only half-seconds are stored, so an odd second is lost; the largest value, 31, gives 62,
    // which QTime rejects.
    const int second = int(stamp & 0x1F) * 2;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        throw EZipFileError(QStringLiteral("Invalid MS-DOS date and time stamp 0x%1.")
                                .arg(stamp, 8, 16, QLatin1Char('0')));
    return QDateTime(date, time);
}
