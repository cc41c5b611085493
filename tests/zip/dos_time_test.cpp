/*
 * Tests the conversion between date-times and 32-bit DOS stamps, with stamps built by hand: the
 * high half holds years since 1980 times 512 plus month times 32 plus day, the low half hour times
 * 2048 plus minute times 32 plus seconds halved. Dates outside 1980 to 2107 and invalid date-times
 * give 0, and stamps naming no real date or time throw EZipFileError when converted back.
 */
#include "zip/dos_time.h"
#include "zip/zip_error.h"

#include <gtest/gtest.h>

namespace
{

// A local date-time; every field after the day defaults to 0.
QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

struct TStampCase {
    const char *Name;
    QDateTime Value;
    quint32 Stamp;
};

TEST(DosTime, StampsOfDatesAndTimes)
{
    // For example 2024-02-29 13:45:59 gives year field 44 and second field 59 / 2 = 29, so the odd
    // second is lost.
    const TStampCase cases[] = {
        {"first day of the range", Local(1980, 1, 1), (1u * 32 + 1) << 16},
        {"year before 1980", Local(1979, 12, 31, 23, 59, 58), 0},
        {"last year of the range", Local(2107, 12, 31, 23, 59, 58),
         ((127u * 512 + 12 * 32 + 31) << 16) | (23u * 2048 + 59 * 32 + 29)},
        {"year after 2107", Local(2108, 1, 1), 0},
        {"odd second rounds down", Local(2024, 2, 29, 13, 45, 59),
         ((44u * 512 + 2 * 32 + 29) << 16) | (13u * 2048 + 45 * 32 + 29)},
        {"milliseconds dropped", Local(2000, 6, 15, 0, 0, 1, 999), (20u * 512 + 6 * 32 + 15) << 16},
        {"invalid date-time", QDateTime(), 0},
    };
    for (const TStampCase &c : cases)
        EXPECT_EQ(DateTimeToDosStamp(c.Value), c.Stamp) << c.Name;
}

TEST(DosTime, StampsOfSecondsSinceTheEpochAgreeWithTheDateTimeOnes)
{
    // Each count is converted directly and through a local QDateTime, and both must give the same
    // stamp, 0 included for counts out of range.
    const qint64 seconds[] = {
        -86400,            // before the epoch
        0,                 // the epoch itself: before 1980
        315532800,         // 1980-01-01 00:00 UTC (before or after it in local time)
        951782399,         // an odd second, 2000-02-28 23:59:59 UTC
        1709214359,        // 2024-02-29
        4354819199,        // 2107-12-31 23:59:59 UTC
        4354819200 + 86400 // 2108
    };
    for (const qint64 s : seconds)
        EXPECT_EQ(UnixTimeToDosStamp(s), DateTimeToDosStamp(QDateTime::fromSecsSinceEpoch(s))) << s;
}

TEST(DosTime, StampsConvertBackToTheSameLocalTime)
{
    // Only even, whole seconds are used, since stamps keep two-second steps.
    const QDateTime values[] = {Local(1980, 1, 1), Local(2024, 2, 29, 13, 45, 58),
                                Local(2107, 12, 31, 23, 59, 58)};
    for (const QDateTime &v : values)
        EXPECT_EQ(DosStampToDateTime(DateTimeToDosStamp(v)), v)
            << v.toString(Qt::ISODate).toStdString();
}

TEST(DosTime, InvalidStampsThrow)
{
    // Each stamp breaks one rule; second 60 is field 30, since the field holds half the seconds.
    struct {
        const char *Name;
        quint32 Stamp;
    } cases[] = {
        {"zero", 0},
        {"month 13", (13u * 32 + 1) << 16},
        {"30 February", (44u * 512 + 2 * 32 + 30) << 16},
        {"hour 24", ((1u * 32 + 1) << 16) | (24u * 2048)},
        {"minute 60", ((1u * 32 + 1) << 16) | (60u * 32)},
        {"second 60", ((1u * 32 + 1) << 16) | 30u},
    };
    for (const auto &c : cases)
        EXPECT_THROW(DosStampToDateTime(c.Stamp), EZipFileError) << c.Name;
}

} // namespace
