// A fixture with a fresh temporary folder for each test, removed after it.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// Removes Name, a file or a whole tree, below the folder open as ParentFd (AT_FDCWD for
// the working folder). Each level is opened relative to the one above it, so no path
// handed to the system grows with the depth: a tree deeper than the longest path the
// system takes at once (which removal by full paths leaves behind) goes too.
// True when nothing of Name is left.
inline bool RemoveTree(int ParentFd, const char *Name)
{
    if (::unlinkat(ParentFd, Name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR)
        return false;
    const int Fd = ::openat(ParentFd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        return false;
    DIR *Folder = ::fdopendir(Fd);
    if (!Folder) {
        ::close(Fd);
        return false;
    }
    // The names first: removing while reading may skip entries.
    std::vector<std::string> Names;
    while (const dirent *Entry = ::readdir(Folder))
        if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
            Names.emplace_back(Entry->d_name);
    bool Whole = true;
    for (const std::string &Child : Names)
        Whole = RemoveTree(::dirfd(Folder), Child.c_str()) && Whole;
    ::closedir(Folder);
    return Whole && ::unlinkat(ParentFd, Name, AT_REMOVEDIR) == 0;
}

class TTempFolderTest : public ::testing::Test
{
  protected:
    ~TTempFolderTest() override
    {
        if (Dir.isValid() && !RemoveTree(AT_FDCWD, QFile::encodeName(Dir.path()).constData()))
            ADD_FAILURE() << "the temporary folder " << Dir.path().toStdString()
                          << " could not be removed whole";
    }

    // A path inside the folder (the file need not exist).
    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    QTemporaryDir Dir;
};
