#include "base/path_join.h"
#include "runner/archive_session.h"

#include <gtest/gtest.h>

namespace
{

struct TJoinCase {
    const char *Name;
    const char *Folder;
    const char *Entry;
    const char *Joined;
};

const TJoinCase JoinCases[] = {
    {"Plain", "/a/b", "c.txt", "/a/b/c.txt"},
    {"TrailingSlashIsNotDoubled", "/a/b/", "c.txt", "/a/b/c.txt"},
    {"RootFolder", "/", "c.txt", "/c.txt"},
    {"EmptyFolderGivesTheNameAlone", "", "c.txt", "c.txt"},
    {"RelativeFolder", "out", "x.zip", "out/x.zip"},
    {"NameWithFoldersStaysAsItIs", "out", "sub/x.zip", "out/sub/x.zip"},
    {"OnlyOneTrailingSlashIsLookedAt", "out//", "x.zip", "out//x.zip"},
};

TEST(JoinPath, Table)
{
    for (const TJoinCase &Case : JoinCases)
        EXPECT_EQ(JoinPath(QString::fromUtf8(Case.Folder), QString::fromUtf8(Case.Entry)),
                  QString::fromUtf8(Case.Joined))
            << Case.Name;
}

// An archive straight in the root folder has one identity, not "//name", so that a run
// writing it still recognises it among the files it scans.
TEST(JoinPath, AnArchiveInTheRootFolderHasASingleSlashIdentity)
{
    EXPECT_EQ(ArchiveIdentity(QStringLiteral("/bw-archive.zip")),
              QStringLiteral("/bw-archive.zip"));
}

} // namespace
