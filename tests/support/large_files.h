// For tests that write gigabytes: why such a test cannot run here, if it cannot. They run
// only in the plain build, because the sanitizers' shadow memory and checks make every
// gigabyte cost minutes (what they check is the same code the small tests cover), and
// only where the temporary folder has room for what they write.
//
//     if (const QString Why = LargeTestSkipReason(10 * GiB); !Why.isEmpty())
//         GTEST_SKIP() << Why.toStdString();
//
// Header-only. Thread: the test's.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/statvfs.h>

inline constexpr qint64 GiB = 1024LL * 1024 * 1024;

// True in a build with AddressSanitizer or ThreadSanitizer (GCC and Clang spell it apart).
inline constexpr bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Bytes free for an unprivileged writer in the temporary folder; -1 when unknown.
inline qint64 FreeTemporaryBytes()
{
    struct statvfs s {
    };
    if (::statvfs(QFile::encodeName(QDir::tempPath()).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

// Empty when a test that needs Bytes of the temporary folder can run; otherwise the
// reason to skip it.
inline QString LargeTestSkipReason(qint64 Bytes)
{
    if (UnderSanitizer())
        return QStringLiteral("writes gigabytes: run in the plain build only, as under the "
                              "sanitizers it would take many minutes and check nothing more");
    const qint64 free = FreeTemporaryBytes();
    if (free < Bytes)
        return QStringLiteral("needs %1 MiB free in %2, which has %3 MiB")
            .arg(Bytes >> 20)
            .arg(QDir::tempPath())
            .arg(free >> 20);
    return {};
}
