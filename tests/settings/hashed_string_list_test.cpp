/*
 * Tests for TVHashedStringList, a list of "name=value" lines with an index from case-folded names
 * to line positions. Add, Put, Delete, SetValue and SetTextBytes must keep that index in step with
 * the lines, and a random test compares it against a linear search. Further tests pin the byte
 * form written by TextBytes and read by SetTextBytes. File tests check byte-exact saving,
 * owner-only mode for private files, and failed saves that keep the old file and leave no
 * temporary behind. Fill builds lists through Add, so the index is kept up to date entry by entry
 * rather than rebuilt as after loading.
 */
#include "settings/file_error.h"
#include "settings/hashed_string_list.h"
#include "support/expect_error.h"
#include "support/files.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Returns the permission bits. A failed stat gives a value no masked mode can equal, so mode
// checks fail visibly.
unsigned Mode(const QString &Path)
{
    struct stat St {
    };
    if (::stat(QFile::encodeName(Path).constData(), &St) != 0)
        return 0xFFFFFFFF;
    return St.st_mode & 07777;
}

// Fills a list through the maintained path (appends keep the indexes valid).
void Fill(TVHashedStringList &List, const QStringList &Lines)
{
    for (const QString &L : Lines)
        List.Add(L);
}

} // namespace

// --- lookups and values ------------------------------------------------------

TEST(HashedStringList, NamesAreFoundWithoutRegardToCase)
{
    TVHashedStringList List;
    // The name is the text before the first '=': "Path=a=b" has value "a=b" and "=v" has the empty
    // name at index 2. A line with no '=' has no name, so even its whole text is not found, and a
    // missing name yields an empty value.
    Fill(List, {"OutDir=C:\\Out", "Path=a=b", "=v", "no separator"});
    EXPECT_EQ(List.GetValue("outdir"), "C:\\Out");
    EXPECT_EQ(List.GetValue("PATH"), "a=b");
    EXPECT_EQ(List.IndexOfName(""), 2);
    EXPECT_EQ(List.GetValue(""), "v");
    EXPECT_EQ(List.IndexOfName("no separator"), -1);
    EXPECT_EQ(List.GetValue("missing"), "");
}

TEST(HashedStringList, FoldingKeepsTheLengthForNonAsciiNames)
{
    TVHashedStringList List;
    // Folding maps each character to one of the same length, so "Straße" stays 6 UTF-16 units
    // rather than expanding ß, and a character outside the BMP still matches in either case.
    List.SetValue(QString::fromUtf8("Straße"), "1");
    List.SetValue(QString::fromUtf8("äpfel"), "2");
    List.SetValue(QString::fromUtf8("\U0001D11Eclef"), "3"); // outside the BMP
    EXPECT_EQ(TVHashedStringList::FoldName(QString::fromUtf8("Straße")).size(), 6);
    EXPECT_EQ(List.GetValue(QString::fromUtf8("STRAßE")), "1");
    EXPECT_EQ(List.GetValue(QString::fromUtf8("ÄPFEL")), "2");
    EXPECT_EQ(List.GetValue(QString::fromUtf8("\U0001D11ECLEF")), "3");
}

TEST(HashedStringList, SetValueWithAnEmptyValueDeletesOrDoesNothing)
{
    TVHashedStringList List;
    Fill(List, {"A=0"});
    // An empty value for a missing name adds nothing; for a present name, matched without regard
    // to case ("x" finds "X"), it deletes the line.
    List.SetValue("X", "");
    EXPECT_EQ(List.Lines(), QStringList({"A=0"}));
    List.SetValue("X", "1");
    EXPECT_EQ(List.Lines(), QStringList({"A=0", "X=1"}));
    List.SetValue("x", "");
    EXPECT_EQ(List.Lines(), QStringList({"A=0"}));
}

TEST(HashedStringList, SetValueRewritesTheNameAsPassed)
{
    TVHashedStringList List;
    Fill(List, {"outdir=old", "B=1"});
    // The line keeps its position but takes the caller's spelling of the name.
    List.SetValue("OutDir", "new");
    EXPECT_EQ(List.Lines(), QStringList({"OutDir=new", "B=1"}));
}

TEST(HashedStringList, LaterOfEqualNamesWinsAfterLoading)
{
    TVHashedStringList List;
    // Loading builds the index from scratch, and the later of two equal names wins: index 1, value
    // "2".
    List.SetTextBytes("A=1\r\na=2\r\n");
    EXPECT_EQ(List.IndexOfName("A"), 1);
    EXPECT_EQ(List.GetValue("A"), "2");
}

TEST(HashedStringList, PutOfTheSameTextChangesNothing)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B=2"});
    ASSERT_EQ(List.IndexOfName("B"), 1);
    // Identical text changes nothing. A change in case only still replaces the text, and the index
    // keeps A at 0 and B at 1.
    List.Put(0, "A=1");
    List.Put(0, "a=1"); // a case-only change is a change
    EXPECT_EQ(List.Get(0), "a=1");
    EXPECT_EQ(List.IndexOfName("A"), 0);
    EXPECT_EQ(List.IndexOfName("B"), 1);
}

TEST(HashedStringList, PutMovesTheIndexEntry)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B=2", "plain"});
    ASSERT_EQ(List.IndexOfName("A"), 0);
    // Put drops the old name's entry and adds the new one. Putting a line without a name leaves no
    // entry, so "B" is gone.
    List.Put(0, "C=3");
    List.Put(2, "D=4");
    List.Put(1, "no name now");
    EXPECT_EQ(List.IndexOfName("A"), -1);
    EXPECT_EQ(List.IndexOfName("B"), -1);
    EXPECT_EQ(List.IndexOfName("C"), 0);
    EXPECT_EQ(List.IndexOfName("D"), 2);
}

TEST(HashedStringList, DeletingALineWithoutNameLowersTheLaterIndexes)
{
    TVHashedStringList List;
    Fill(List, {"plain", "B=2"});
    ASSERT_EQ(List.IndexOfName("B"), 1);
    // Deleting shifts every later entry down by one, even when the deleted line had no name.
    List.Delete(0);
    EXPECT_EQ(List.IndexOfName("B"), 0);
}

TEST(HashedStringList, OutOfRangeIndexesThrowAndChangeNothing)
{
    TVHashedStringList List;
    Fill(List, {"A=1"});
    // Any index outside 0..Count()-1, negative ones included, throws std::out_of_range, and the
    // list stays as it was.
    EXPECT_THROW(List.Get(1), std::out_of_range);
    EXPECT_THROW(List.Get(-1), std::out_of_range);
    EXPECT_THROW(List.Put(1, "x"), std::out_of_range);
    EXPECT_THROW(List.Delete(5), std::out_of_range);
    EXPECT_EQ(List.Lines(), QStringList({"A=1"}));
}

// Random appends, puts, deletes and value settings, with lookups checked against a
// linear search after every step. When a key is on several lines the index may name
// any of them, but it must name one that matches; after a rebuild it names the last one.
TEST(HashedStringList, IndexAgreesWithLinearSearchUnderRandomChanges)
{
    // A fixed seed makes every run repeat the same sequence of changes.
    std::mt19937 Rng(20240601);
    auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
    // "Dd" and "dD" fold equal, so they collide on purpose; the empty name and a non-ASCII name
    // are included too.
    const QStringList Names = {"a", "B", "c", "Dd", "dD", "e", "", "Größe"};
    auto RandomLine = [&]() -> QString {
        const QString Name = Names[Pick(Names.size())];
        // A quarter of the lines have no separator, a quarter have an upper-cased name, and half
        // keep the name as listed. Values 0..2 make duplicate lines common.
        switch (Pick(4)) {
        case 0:
            return Name; // no separator
        case 1:
            return Name.toUpper() + "=" + QString::number(Pick(3));
        default:
            return Name + "=" + QString::number(Pick(3));
        }
    };

    TVHashedStringList List;
    // Every index whose line has a name folding equal to Name, in list order.
    auto LinearName = [&](const QString &Name) {
        QList<int> Hits;
        for (int I = 0; I < List.Count(); ++I) {
            QString N;
            if (List.NameOf(List.Get(I), &N) &&
                TVHashedStringList::FoldName(N) == TVHashedStringList::FoldName(Name))
                Hits.append(I);
        }
        return Hits;
    };
    // No hits must give -1. After a rebuild the index must give the last hit, and otherwise any
    // hit will do.
    auto Check = [&](int Step, bool JustRebuilt) {
        for (const QString &Name : Names) {
            const QList<int> Hits = LinearName(Name);
            const int Got = List.IndexOfName(Name);
            if (Hits.isEmpty())
                ASSERT_EQ(Got, -1) << "step " << Step << " name " << Name.toStdString();
            else if (JustRebuilt)
                ASSERT_EQ(Got, Hits.last()) << "step " << Step;
            else
                ASSERT_TRUE(Hits.contains(Got))
                    << "step " << Step << " name " << Name.toStdString();
        }
    };

    for (int Step = 0; Step < 4000; ++Step) {
        bool Rebuilt = false;
        // Out of seven: three append, one puts, one deletes, one sets a value, and one may
        // rebuild, with a 1-in-20 chance, so about 1 step in 140 rebuilds.
        switch (Pick(7)) {
        case 0:
        case 1:
        case 2:
            List.Add(RandomLine());
            break;
        case 3:
            if (List.Count())
                List.Put(Pick(List.Count()), RandomLine());
            break;
        case 4:
            if (List.Count())
                List.Delete(Pick(List.Count()));
            break;
        case 5:
            // A third of the calls pass an empty value, which deletes the name if present.
            List.SetValue(Names[Pick(Names.size())],
                          Pick(3) ? QString::number(Pick(9)) : QString());
            break;
        case 6:
            if (Pick(20) == 0) {
                List.SetTextBytes(List.TextBytes()); // the index is built anew
                Rebuilt = true;
            }
            break;
        }
        // Past 60 lines the step deletes instead of checking, which bounds the list size.
        // Otherwise two steps in three are checked, and every rebuild is checked.
        if (List.Count() > 60)
            List.Delete(Pick(List.Count()));
        else if (Pick(3) != 0 || Rebuilt)
            Check(Step, Rebuilt);
        // An ASSERT inside Check leaves only the lambda, so the loop must stop itself on a fatal
        // failure.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// --- text form ------------------------------------------------------------------

TEST(HashedStringListText, WritesBomAndCrLfAfterEveryLine)
{
    // The three-byte BOM comes first, then each line followed by CR LF, the last line included. An
    // empty list is the BOM alone, text is encoded as UTF-8, and an empty last line still gets its
    // CR LF.
    TVHashedStringList List;
    Fill(List, {"A=1", "B="});
    EXPECT_EQ(List.TextBytes(), QByteArray("\xEF\xBB\xBF"
                                           "A=1\r\nB=\r\n"));
    TVHashedStringList Empty;
    EXPECT_EQ(Empty.TextBytes(), QByteArray("\xEF\xBB\xBF"));
    TVHashedStringList Unicode;
    Fill(Unicode, {QString::fromUtf8("Name=Zoë €"), ""});
    EXPECT_EQ(Unicode.TextBytes(), QByteArray("\xEF\xBB\xBFName=Zo\xC3\xAB \xE2\x82\xAC\r\n\r\n"));
}

TEST(HashedStringListText, ReadsAnyLineEndWithOrWithoutBom)
{
    struct Case {
        const char *Name;
        QByteArray Bytes;
        QStringList Lines;
    };
    // U+FFFD, the character that invalid UTF-8 turns into.
    const QString Bad = QString(QChar::ReplacementCharacter);
    // CR, LF and CR LF each end one line, so "\r\r\n" and "\n\r" both yield an empty line in
    // between. A final break adds no empty line, and only one leading BOM is removed. Invalid
    // bytes become replacement characters as the rows show, a cut-off sequence does not swallow
    // the line break after it, and NUL bytes are kept; that row gives the length 9 because the
    // literal holds NULs.
    const QList<Case> Cases = {
        {"bom crlf",
         "\xEF\xBB\xBF"
         "A=1\r\nB=\r\n",
         {"A=1", "B="}},
        {"lf no bom", "A=1\nB=\n", {"A=1", "B="}},
        {"lone cr", "A=1\rB=\r", {"A=1", "B="}},
        {"mixed", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
        {"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
        {"lf cr", "A\n\rB", {"A", "", "B"}},
        {"empty lines kept", "\r\n\r\nA\r\n", {"", "", "A"}},
        {"zero bytes", "", {}},
        {"bom only", "\xEF\xBB\xBF", {}},
        {"second bom is text", "\xEF\xBB\xBF\xEF\xBB\xBFX", {QString(QChar(0xFEFF)) + "X"}},
        {"invalid utf8", "A=\xFF\xFE\nB=\xC3", {"A=" + Bad + Bad, "B=" + Bad}},
        {"truncated sequence before line end", "A=\xE2\x82\r\nB=1", {"A=" + Bad + Bad, "B=1"}},
        {"nul bytes",
         QByteArray("A=\0x\nB\0=1", 9),
         {QString("A=") + QChar(0) + "x", QString("B") + QChar(0) + "=1"}},
    };
    for (const Case &C : Cases) {
        TVHashedStringList List;
        List.SetTextBytes(C.Bytes);
        EXPECT_EQ(List.Lines(), C.Lines) << C.Name;
    }
}

TEST(HashedStringListText, ReadingReplacesContentAndLeavesIndexesUsable)
{
    // Loading replaces the lines and the index wholesale: "Old" disappears and "Other" moves to
    // index 0.
    TVHashedStringList List;
    Fill(List, {"Old=1", "Other=2"});
    ASSERT_EQ(List.IndexOfName("Other"), 1);
    List.SetTextBytes("Other=3\n");
    EXPECT_EQ(List.IndexOfName("Old"), -1);
    EXPECT_EQ(List.IndexOfName("other"), 0);
    EXPECT_EQ(List.GetValue("OTHER"), "3");
}

TEST(HashedStringListText, MegabyteLineSurvivesARoundTrip)
{
    // A value of 1 MiB characters round-trips intact, and the line after it is still found.
    const QString Big = "Big=" + QString(1 << 20, QLatin1Char('x'));
    TVHashedStringList List;
    Fill(List, {Big, "After=1"});
    TVHashedStringList Back;
    Back.SetTextBytes(List.TextBytes());
    EXPECT_EQ(Back.Lines(), QStringList({Big, "After=1"}));
    EXPECT_EQ(Back.GetValue("after"), "1");
}

// --- files --------------------------------------------------------------------

class HashedStringListFile : public ::testing::Test
{
  protected:
    // Removed together with its contents when the fixture ends.
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
};

TEST_F(HashedStringListFile, SaveAndLoadAreByteExact)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B="});
    // The saved file holds exactly the bytes TextBytes gives. Saving a loaded list reproduces the
    // file, and an LF-only file without BOM loads to the same lines.
    List.SaveToFile(Path("bw.ini"));
    EXPECT_EQ(ReadFile(Path("bw.ini")), QByteArray("\xEF\xBB\xBF"
                                                   "A=1\r\nB=\r\n"));

    TVHashedStringList Back;
    ASSERT_TRUE(Back.LoadFromFile(Path("bw.ini")));
    EXPECT_EQ(Back.Lines(), QStringList({"A=1", "B="}));
    Back.SaveToFile(Path("again.ini"));
    EXPECT_EQ(ReadFile(Path("again.ini")), ReadFile(Path("bw.ini")));

    WriteFile(Path("hand.ini"), "A=1\nB=\n");
    TVHashedStringList Hand;
    ASSERT_TRUE(Hand.LoadFromFile(Path("hand.ini")));
    EXPECT_EQ(Hand.Lines(), Back.Lines());
}

TEST_F(HashedStringListFile, LoadingWhatIsNotThereLeavesTheListAlone)
{
    TVHashedStringList List;
    Fill(List, {"Keep=1"});
    // False both for a missing file and for a folder, and the loaded content stays.
    EXPECT_FALSE(List.LoadFromFile(Path("missing.ini")));
    EXPECT_FALSE(List.LoadFromFile(Dir.path())); // a folder
    EXPECT_EQ(List.Lines(), QStringList({"Keep=1"}));
}

TEST_F(HashedStringListFile, PrivateFileIsOwnerOnly)
{
    TVHashedStringList List;
    Fill(List, {"Password=secret"});
    // The second argument asks for a private file, which must end up with owner read and write
    // only.
    List.SaveToFile(Path("private.ini"), true);
    EXPECT_EQ(Mode(Path("private.ini")), 0600u);

    // Replacing a world-readable file privately must not keep the old mode.
    WriteFile(Path("open.ini"), "Old=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("open.ini")).constData(), 0644), 0);
    // Saving over a 0644 file must give 0600 and the new content.
    List.SaveToFile(Path("open.ini"), true);
    EXPECT_EQ(Mode(Path("open.ini")), 0600u);
    EXPECT_EQ(ReadFile(Path("open.ini")), QByteArray("\xEF\xBB\xBFPassword=secret\r\n"));
}

TEST_F(HashedStringListFile, SaveIntoAMissingFolderThrowsNamingTheFile)
{
    TVHashedStringList List;
    Fill(List, {"A=1"});
    const QString Target = Path("no/such/folder/bw.ini");
    // ErrorMessage runs the call and returns the EFileError message, which must name the target.
    // No file may appear.
    const QString Message = ErrorMessage<EFileError>([&] { List.SaveToFile(Target); });
    EXPECT_TRUE(Message.contains(Target)) << Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Target));
}

TEST_F(HashedStringListFile, SaveOverAFolderThrowsAndKeepsIt)
{
    // The target name is taken by a folder: the save throws, the folder stays, and no regular or
    // hidden file is left beside it.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("bw.ini"));
    TVHashedStringList List;
    Fill(List, {"A=1"});
    EXPECT_THROW(List.SaveToFile(Path("bw.ini")), EFileError);
    EXPECT_TRUE(QFileInfo(Path("bw.ini")).isDir());
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList()); // no temporary left
}

TEST_F(HashedStringListFile, SaveInAReadOnlyFolderThrowsAndKeepsTheOldFile)
{
    // Root ignores the folder's permission bits, so the save would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    WriteFile(Path("bw.ini"), "Old=1\r\n");
    // Read and search only: no file can be created in the folder. Write permission is restored
    // before reading, which also lets QTemporaryDir remove the folder.
    QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TVHashedStringList List;
    Fill(List, {"New=2"});
    EXPECT_THROW(List.SaveToFile(Path("bw.ini")), EFileError);
    QFile::setPermissions(Dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ReadFile(Path("bw.ini")), QByteArray("Old=1\r\n"));
}

// A full disk: the write fails part way and the old file must come through whole.
TEST_F(HashedStringListFile, FailedWriteKeepsTheOldFileWhole)
{
    // A 256 KiB file system; tests that cannot mount one are skipped with the reason it gives.
    TSmallDisk Disk(256 * 1024);
    if (!Disk.Mounted())
        GTEST_SKIP() << Disk.SkipReason().toStdString();
    const QString File = Disk.FilePath(QStringLiteral("bw.ini"));
    const QByteArray Old = "\xEF\xBB\xBFOld=1\r\n";
    WriteFile(File, Old);
    TVHashedStringList List;
    // Roughly 800 KB of text, far more than the disk can hold.
    for (int I = 0; I < 20000; ++I)
        List.Add(QStringLiteral("Key%1=some value that takes room").arg(I));

    // Only four blocks stay free, so the write starts and then fails part way.
    ASSERT_TRUE(Disk.LeaveFree(4 * Disk.BlockSize()));
    const QString Message = ErrorMessage<EFileError>([&] { List.SaveToFile(File, true); });

    EXPECT_TRUE(Message.contains(File)) << Message.toStdString();
    EXPECT_EQ(ReadFile(File), Old);
    // Only the filler and the untouched old file remain, with no temporary left.
    EXPECT_EQ(QDir(Disk.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".filler", "bw.ini"}));
}

// A value can never hold a line break in the file: written as it stood, it would read
// back as lines of its own and could override earlier keys.
TEST(HashedStringListText, LineBreaksInsideALineAreWrittenAsBlanks)
{
    // The second value holds CR LF, a lone LF and a lone CR. Each becomes one blank in the file,
    // so the embedded "ZIPProjectsN=0" stays inside Version's line and reading back keeps the
    // value 1.
    TVHashedStringList List;
    List.SetValue("ZIPProjectsN", "1");
    List.SetValue("Version", "1\r\nZIPProjectsN=0\nx\ry");
    EXPECT_EQ(List.TextBytes(),
              QByteArray("\xEF\xBB\xBFZIPProjectsN=1\r\nVersion=1 ZIPProjectsN=0 x y\r\n"));
    TVHashedStringList Read;
    Read.SetTextBytes(List.TextBytes());
    EXPECT_EQ(Read.GetValue("ZIPProjectsN"), "1");
}
