// Opening files and folders whose path is longer than the system accepts in one call
// (PATH_MAX, ENAMETOOLONG). Such a path is walked one folder at a time, each opened
// relative to the one before, so that a deep source tree is read like any other.
// Shorter paths take the ordinary single call.
//
// Thread: reentrant. Every descriptor returned belongs to the caller (close-on-exec).
#pragma once

#include <QString>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

// Closes a descriptor when it goes out of scope.
class TFd
{
  public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Get() const { return FFd; }
    // Hands the descriptor over to the caller.
    int Release() { return std::exchange(FFd, -1); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;

  private:
    int FFd;
};

// open(2) of Path with Flags (O_CLOEXEC is added). Symbolic links are followed on the
// way. Returns -1 with errno set on failure, as open(2) does.
int OpenLongPath(const QString &Path, int Flags);

// stat(2) of Path, links followed; false with errno set when it fails.
bool StatLongPath(const QString &Path, struct stat &St);

// unlink(2) of the file at Path; false when it fails.
bool RemoveLongPath(const QString &Path);
