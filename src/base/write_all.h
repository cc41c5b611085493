// Writing a whole buffer to a file descriptor.
#pragma once

#include <QtGlobal>

#include <cerrno>
#include <unistd.h>

// Writes all Length bytes of Bytes to Fd, taking up again after a short write (a disk
// that fills part way takes what fits; the next call then says why it takes no more).
// False with errno set when the system refuses, EIO when it takes nothing and says
// nothing.
inline bool WriteAll(int Fd, const char *Bytes, qint64 Length)
{
    while (Length > 0) {
        const ssize_t n = ::write(Fd, Bytes, size_t(Length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        Bytes += n;
        Length -= n;
    }
    return true;
}
