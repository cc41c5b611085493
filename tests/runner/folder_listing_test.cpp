/*
 * Tests ListFolder and FolderIdentity against a small tree that each test builds afresh in a
 * temporary folder. ListFolder returns TListedEntry values, and Names flattens them to strings
 * with a trailing "/" on folders so a whole listing can be compared at once. The table rows run
 * the mask and folder cases through one parameterised test. The fixed tests cover missing folders,
 * links, an empty path meaning the working folder, and identities that see through links.
 */
#include "runner/folder_listing.h"
#include "support/table_rows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using TableRows::PrintTo;

// A tree with everything a listing must sort, skip or follow:
//   a.txt b.txt A.TXT Z.txt \u00fcn\u00ef.txt c.dat      regular files
//   .hidden.txt .hiddendir/                    hidden
//   pipe.txt sock.txt                          a FIFO and a socket ("system")
//   link.txt -> b.txt, linkdir -> sub, dangling.txt -> nowhere
//   sub/ (holding inner.txt)
class FolderListingTest : public ::testing::Test
{
  protected:
    // A fatal assertion here ends SetUp, and gtest then skips the test body. Links get relative
    // targets, which resolve against the link's own folder, so link.txt reaches Root/b.txt.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Touching "sub/inner.txt" already creates sub, so the mkpath for sub below only confirms
        // it.
        for (const QString &Name :
             {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("A.TXT"),
              QStringLiteral("Z.txt"), QString::fromUtf16(u"\u00fcn\u00ef.txt"),
              QStringLiteral("c.dat"), QStringLiteral(".hidden.txt"),
              QStringLiteral("sub/inner.txt")})
            Touch(Name);
        ASSERT_TRUE(QDir(Root()).mkpath(QStringLiteral("sub")));
        ASSERT_TRUE(QDir(Root()).mkpath(QStringLiteral(".hiddendir")));
        // mkfifo returns 0 on success; mode 0600 gives read and write to the owner only.
        ASSERT_EQ(mkfifo(Native(QStringLiteral("pipe.txt")).constData(), 0600), 0);
        MakeSocket(QStringLiteral("sock.txt"));
        ASSERT_TRUE(QFile::link(QStringLiteral("b.txt"), Path(QStringLiteral("link.txt"))));
        ASSERT_TRUE(QFile::link(QStringLiteral("sub"), Path(QStringLiteral("linkdir"))));
        ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), Path(QStringLiteral("dangling.txt"))));
    }

    QString Root() const { return FDir.path(); }
    QString Path(const QString &Name) const { return Root() + QLatin1Char('/') + Name; }
    QByteArray Native(const QString &Name) const { return QFile::encodeName(Path(Name)); }

    // Parent folders are made first so nested names work. The single byte makes every file
    // non-empty. An assertion failing here returns only from Touch, not from the test.
    void Touch(const QString &Name)
    {
        QDir(Root()).mkpath(QFileInfo(Path(Name)).path());
        QFile F(Path(Name));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("x");
    }

    void MakeSocket(const QString &Name)
    {
        // Binding a Unix socket creates a socket file at the path. Closing the descriptor
        // afterwards leaves that file behind for the listing to skip.
        const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(Fd, 0);
        sockaddr_un Addr{};
        Addr.sun_family = AF_UNIX;
        const QByteArray P = Native(Name);
        // The strict less-than keeps at least one zero byte from the zero-initialised Addr after
        // the path, so sun_path stays terminated. A very long temporary path fails here rather
        // than being cut.
        ASSERT_LT(size_t(P.size()), sizeof Addr.sun_path);
        std::memcpy(Addr.sun_path, P.constData(), size_t(P.size()));
        ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr *>(&Addr), sizeof Addr), 0);
        close(Fd);
    }

    // The trailing "/" keeps folder entries such as "sub/" apart from files in the expected lists.
    static QStringList Names(const QVector<TListedEntry> &Entries)
    {
        QStringList Out;
        for (const TListedEntry &E : Entries)
            Out << (E.IsDir ? E.Name + QLatin1Char('/') : E.Name);
        return Out;
    }

    QTemporaryDir FDir;
};

struct TListRow {
    const char *Name;
    const char *Mask;
    bool FoldersToo;
    QStringList Expected; // folders end in "/"
};

// Built from UTF-16 so the expected name matches the one Touch created, whatever the source
// encoding.
const QString Unicode = QString::fromUtf16(u"\u00fcn\u00ef.txt");

// Code-point order puts upper-case letters before lower-case ones and non-ASCII last.
const TListRow ListRows[] = {
    {"FilesSortedHiddenAndSystemSkippedLinksFollowed",
     "*.txt",
     false,
     {"A.TXT", "Z.txt", "a.txt", "b.txt", "link.txt", Unicode}},
    {"MaskCaseIgnored", "*.TXT", false, {"A.TXT", "Z.txt", "a.txt", "b.txt", "link.txt", Unicode}},
    {"FoldersToo",
     "*",
     true,
     {"A.TXT", "Z.txt", "a.txt", "b.txt", "c.dat", "link.txt", "linkdir/", "sub/", Unicode}},
    {"FoldersByMask", "s*", true, {"sub/"}},
    {"FilesOnlyLeavesFoldersOut", "s*", false, {}},
    {"QuestionMask", "?.txt", false, {"A.TXT", "Z.txt", "a.txt", "b.txt"}},
    {"ExactName", "C.DAT", false, {"c.dat"}},
    {"NothingMatches", "*.none", true, {}},
    {"EmptyMask", "", true, {}},
};

class FolderListingRows : public FolderListingTest, public ::testing::WithParamInterface<TListRow>
{
};

TEST_P(FolderListingRows, Lists)
{
    const TListRow &R = GetParam();
    // The mask goes through fromUtf8, so the EmptyMask row passes an empty QString.
    EXPECT_EQ(Names(ListFolder(Root(), QString::fromUtf8(R.Mask), R.FoldersToo)), R.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderListingRows, ::testing::ValuesIn(ListRows),
                         TableRows::RowName);

TEST_F(FolderListingTest, MissingFolderListsNothing)
{
    // A path that exists but is a regular file is expected to list nothing, just like a missing
    // path.
    EXPECT_TRUE(ListFolder(Path(QStringLiteral("missing")), QStringLiteral("*"), true).isEmpty());
    // A file is not a folder either.
    EXPECT_TRUE(ListFolder(Path(QStringLiteral("a.txt")), QStringLiteral("*"), true).isEmpty());
}

TEST_F(FolderListingTest, LinkedFolderListsItsContents)
{
    // Listing through the link yields the contents of sub, not an entry for the link itself.
    EXPECT_EQ(Names(ListFolder(Path(QStringLiteral("linkdir")), QStringLiteral("*"), true)),
              QStringList{QStringLiteral("inner.txt")});
}

// The scan resolves real paths per folder and only looks at a link on its own.
TEST_F(FolderListingTest, LinksAreMarkedAsLinks)
{
    QStringList Links;
    // dangling.txt cannot appear here because the full listing in the FoldersToo row leaves it out
    // entirely.
    for (const TListedEntry &E : ListFolder(Root(), QStringLiteral("*"), true))
        if (E.IsLink)
            Links << E.Name;
    EXPECT_EQ(Links, (QStringList{QStringLiteral("link.txt"), QStringLiteral("linkdir")}));
}

TEST_F(FolderListingTest, EmptyFolderIsWorkingFolder)
{
    const QString Saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path(QStringLiteral("sub"))));
    const auto Entries = ListFolder(QString(), QStringLiteral("*"), false);
    // The working folder is restored before the check, so a failing expectation cannot leave later
    // tests running inside sub.
    QDir::setCurrent(Saved);
    EXPECT_EQ(Names(Entries), QStringList{QStringLiteral("inner.txt")});
}

TEST_F(FolderListingTest, FolderIdentitySeesThroughLinks)
{
    const auto Sub = FolderIdentity(Path(QStringLiteral("sub")));
    const auto Link = FolderIdentity(Path(QStringLiteral("linkdir")));
    const auto Top = FolderIdentity(Root());
    // FolderIdentity yields something testable as a bool, which must be checked before it is
    // dereferenced.
    ASSERT_TRUE(Sub && Link && Top);
    EXPECT_EQ(*Sub, *Link);
    EXPECT_FALSE(*Sub == *Top);
    // "sub/.." resolves to the root, so its identity equals Top's.
    EXPECT_EQ(*FolderIdentity(Root() + QStringLiteral("/sub/..")), *Top);
}

TEST_F(FolderListingTest, FolderIdentityOnlyForFolders)
{
    EXPECT_FALSE(FolderIdentity(Path(QStringLiteral("a.txt"))));
    EXPECT_FALSE(FolderIdentity(Path(QStringLiteral("missing"))));
    EXPECT_FALSE(FolderIdentity(Path(QStringLiteral("dangling.txt"))));
    EXPECT_FALSE(FolderIdentity(Path(QStringLiteral("pipe.txt"))));
}

// A folder that links to its own parent lists like any folder; the identity is what
// lets a descent notice that it came back to where it was.
TEST_F(FolderListingTest, LinkLoopIsRecognisedByIdentity)
{
    // The target ".." is relative to sub, so "up" points back at the root and is listed as the
    // folder "up/".
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), Path(QStringLiteral("sub/up"))));
    const auto Entries = ListFolder(Path(QStringLiteral("sub")), QStringLiteral("*"), true);
    EXPECT_EQ(Names(Entries), (QStringList{QStringLiteral("inner.txt"), QStringLiteral("up/")}));
    EXPECT_EQ(*FolderIdentity(Path(QStringLiteral("sub/up"))), *FolderIdentity(Root()));
}

} // namespace
