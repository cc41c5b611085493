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

// Counts destructions of the objects a list owns.
struct TTracked : QObject {
    explicit TTracked(int *Counter) : FCounter(Counter) {}
    ~TTracked() override { ++*FCounter; }
    int *FCounter;
};

} // namespace

// --- TVStringHash -----------------------------------------------------------

TEST(StringHash, KeyHashGivesTheWorkedValues)
{
    TVStringHash Hash(256);
    EXPECT_EQ(Hash.KeyHash("OUTDIR"), 96566u);
    EXPECT_EQ(Hash.KeyHash("OUTDIR") % 256, 54u);
    EXPECT_EQ(Hash.KeyHash("A"), 65u);
    EXPECT_EQ(Hash.KeyHash("AB"), 326u);
    EXPECT_EQ(Hash.KeyHash(""), 0u);
    // The rotation wraps: after 16 more units the first one is back in the low bits
    // (and cancels a last unit equal to it), one short of that it stands 2 bits lower.
    EXPECT_EQ(Hash.KeyHash(QChar(0x100) + QString(16, QChar(0))), 0x100u);
    EXPECT_EQ(Hash.KeyHash(QChar(0x100) + QString(15, QChar(0))), 0x40u);
    EXPECT_EQ(Hash.KeyHash(QString(17, QChar(1))), 0x55555554u);
}

TEST(StringHash, EqualKeysStackAndDeleteTakesOnlyTheMatchingValue)
{
    TVStringHash Hash(4);
    EXPECT_EQ(Hash.ValueOf("A"), -1);
    Hash.Add("A", 1);
    Hash.Add("A", 2);
    Hash.Add("B", 7);
    EXPECT_EQ(Hash.ValueOf("A"), 2);  // the most recently added
    EXPECT_EQ(Hash.ValueOf("a"), -1); // equality is exact; folding is the caller's
    EXPECT_FALSE(Hash.Delete("A", 9));
    EXPECT_TRUE(Hash.Delete("A", 2));
    EXPECT_EQ(Hash.ValueOf("A"), 1);
    EXPECT_TRUE(Hash.Delete("A", 1));
    EXPECT_EQ(Hash.ValueOf("A"), -1);
    EXPECT_EQ(Hash.ValueOf("B"), 7);
}

TEST(StringHash, IncAndDecShiftOnlyValuesAboveTheGivenOne)
{
    TVStringHash Hash(2);
    Hash.Add("X", 3);
    Hash.Add("Y", 5);
    Hash.Add("Z", 4);
    Hash.DecValues(4);
    EXPECT_EQ(Hash.ValueOf("X"), 3);
    EXPECT_EQ(Hash.ValueOf("Z"), 4);
    EXPECT_EQ(Hash.ValueOf("Y"), 4);
    Hash.IncValues(3);
    EXPECT_EQ(Hash.ValueOf("X"), 3);
    EXPECT_EQ(Hash.ValueOf("Z"), 5);
    Hash.Clear();
    EXPECT_EQ(Hash.ValueOf("X"), -1);
    EXPECT_EQ(Hash.BucketCount(), 2u);
}

TEST(StringHash, ZeroBucketsIsTakenAsOne)
{
    TVStringHash Hash(0);
    EXPECT_EQ(Hash.BucketCount(), 1u);
    Hash.Add("K", 1);
    EXPECT_EQ(Hash.ValueOf("K"), 1);
}

// --- lookups and values ------------------------------------------------------

TEST(HashedStringList, NamesAreFoundWithoutRegardToCase)
{
    TVHashedStringList List;
    Fill(List, {"OutDir=C:\\Out", "Path=a=b", "=v", "no separator"});
    EXPECT_EQ(List.GetValue("outdir"), "C:\\Out");
    EXPECT_EQ(List.GetValue("PATH"), "a=b");
    EXPECT_EQ(List.IndexOfName(""), 2);
    EXPECT_EQ(List.GetValue(""), "v");
    EXPECT_EQ(List.IndexOfName("no separator"), -1);
    EXPECT_EQ(List.IndexOf("NO SEPARATOR"), 3);
    EXPECT_EQ(List.GetValue("missing"), "");
}

TEST(HashedStringList, FoldingKeepsTheLengthForNonAsciiNames)
{
    TVHashedStringList List;
    List.SetValue(QString::fromUtf8("Straße"), "1");
    List.SetValue(QString::fromUtf8("äpfel"), "2");
    List.SetValue(QString::fromUtf8("\U0001D11Eclef"), "3"); // outside the BMP
    EXPECT_EQ(List.Fold(QString::fromUtf8("Straße")).size(), 6);
    EXPECT_EQ(List.GetValue(QString::fromUtf8("STRAßE")), "1");
    EXPECT_EQ(List.GetValue(QString::fromUtf8("ÄPFEL")), "2");
    EXPECT_EQ(List.GetValue(QString::fromUtf8("\U0001D11ECLEF")), "3");
}

TEST(HashedStringList, CaseSensitiveListFoldsNothing)
{
    TVHashedStringList List;
    Fill(List, {"Key=1"});
    EXPECT_EQ(List.IndexOfName("KEY"), 0);
    List.SetCaseSensitive(true); // must drop the folded indexes
    EXPECT_EQ(List.IndexOfName("KEY"), -1);
    EXPECT_EQ(List.IndexOfName("Key"), 0);
}

TEST(HashedStringList, ChangingTheSeparatorRenamesTheLines)
{
    TVHashedStringList List;
    Fill(List, {"a:b=c"});
    EXPECT_EQ(List.GetValue("a:b"), "c");
    List.SetNameValueSeparator(':');
    EXPECT_EQ(List.IndexOfName("a:b"), -1);
    EXPECT_EQ(List.GetValue("a"), "b=c");
}

TEST(HashedStringList, SetValueWithAnEmptyValueDeletesOrDoesNothing)
{
    TVHashedStringList List;
    Fill(List, {"A=0"});
    List.SetValue("X", "");
    EXPECT_EQ(List.Lines(), QStringList({"A=0"}));
    List.SetValue("X", "1");
    EXPECT_EQ(List.Lines(), QStringList({"A=0", "X=1"}));
    List.SetValue("x", "");
    EXPECT_EQ(List.Lines(), QStringList({"A=0"}));

    List.SetKeepEmptyValues(true);
    List.SetValue("X", "");
    EXPECT_EQ(List.Lines(), QStringList({"A=0", "X="}));
}

TEST(HashedStringList, SetValueRewritesTheNameAsPassed)
{
    TVHashedStringList List;
    Fill(List, {"outdir=old", "B=1"});
    List.SetValue("OutDir", "new");
    EXPECT_EQ(List.Lines(), QStringList({"OutDir=new", "B=1"}));
}

TEST(HashedStringList, LaterOfEqualNamesWinsAfterLoading)
{
    TVHashedStringList List;
    List.SetTextBytes("A=1\r\na=2\r\n");
    EXPECT_EQ(List.IndexOfName("A"), 1);
    EXPECT_EQ(List.GetValue("A"), "2");
}

TEST(HashedStringList, PutOfTheSameTextChangesNothing)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B=2"});
    ASSERT_EQ(List.IndexOfName("B"), 1);
    int Changes = 0;
    List.OnChange = [&] { ++Changes; };
    List.Put(0, "A=1");
    EXPECT_EQ(Changes, 0);
    List.Put(0, "a=1"); // a case-only change is a change
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(List.Get(0), "a=1");
    EXPECT_EQ(List.IndexOfName("A"), 0);
    EXPECT_EQ(List.IndexOf("B=2"), 1);
}

TEST(HashedStringList, PutMovesBothIndexEntries)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B=2", "plain"});
    ASSERT_EQ(List.IndexOfName("A"), 0);
    ASSERT_EQ(List.IndexOf("plain"), 2);
    List.Put(0, "C=3");
    List.Put(2, "D=4");
    List.Put(1, "no name now");
    EXPECT_EQ(List.IndexOfName("A"), -1);
    EXPECT_EQ(List.IndexOfName("B"), -1);
    EXPECT_EQ(List.IndexOfName("C"), 0);
    EXPECT_EQ(List.IndexOfName("D"), 2);
    EXPECT_EQ(List.IndexOf("A=1"), -1);
    EXPECT_EQ(List.IndexOf("plain"), -1);
    EXPECT_EQ(List.IndexOf("no name now"), 1);
}

TEST(HashedStringList, DeletingALineWithoutNameLowersTheLaterIndexes)
{
    TVHashedStringList List;
    Fill(List, {"plain", "B=2"});
    ASSERT_EQ(List.IndexOfName("B"), 1);
    ASSERT_EQ(List.IndexOf("B=2"), 1);
    List.Delete(0);
    EXPECT_EQ(List.IndexOfName("B"), 0);
    EXPECT_EQ(List.IndexOf("B=2"), 0);
    EXPECT_EQ(List.IndexOf("plain"), -1);
}

TEST(HashedStringList, InsertingInTheMiddleRebuildsAtTheNextLookup)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B=2"});
    ASSERT_EQ(List.IndexOfName("B"), 1);
    List.Insert(0, "Z=0");
    EXPECT_EQ(List.IndexOfName("Z"), 0);
    EXPECT_EQ(List.IndexOfName("A"), 1);
    EXPECT_EQ(List.IndexOfName("B"), 2);
    EXPECT_EQ(List.IndexOf("b=2"), 2);
}

TEST(HashedStringList, OutOfRangeIndexesThrowAndChangeNothing)
{
    TVHashedStringList List;
    Fill(List, {"A=1"});
    EXPECT_THROW(List.Get(1), std::out_of_range);
    EXPECT_THROW(List.Get(-1), std::out_of_range);
    EXPECT_THROW(List.Put(1, "x"), std::out_of_range);
    EXPECT_THROW(List.Delete(5), std::out_of_range);
    EXPECT_THROW(List.Insert(2, "x"), std::out_of_range);
    EXPECT_THROW(List.PutObject(1, nullptr), std::out_of_range);
    List.Insert(1, "B=2"); // inserting at Count is an append
    EXPECT_EQ(List.Lines(), QStringList({"A=1", "B=2"}));
}

TEST(HashedStringList, ValueObjectsAttachToWholeLines)
{
    TVHashedStringList List;
    QObject One, Two;
    List.SetValueObject("alpha", &One);
    List.SetValueObject("ALPHA", &Two);
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.GetValueObject("Alpha"), &Two);
    EXPECT_EQ(List.GetValueObject("beta"), nullptr);
    List.SetValueObject("alpha", nullptr);
    EXPECT_EQ(List.Count(), 0);
}

TEST(HashedStringList, OwnedObjectsAreFreedOnDeletePutClearAndDestroy)
{
    int Freed = 0;
    {
        TVHashedStringList List;
        List.SetOwnsObjects(true);
        List.AddObject("a", new TTracked(&Freed));
        List.AddObject("b", new TTracked(&Freed));
        List.AddObject("c", new TTracked(&Freed));
        List.AddObject("d", new TTracked(&Freed));
        List.Delete(0);
        EXPECT_EQ(Freed, 1);
        QObject *Same = List.GetObject(0);
        List.PutObject(0, Same); // the same object stays alive
        EXPECT_EQ(Freed, 1);
        List.PutObject(0, new TTracked(&Freed));
        EXPECT_EQ(Freed, 2);
        List.Clear();
        EXPECT_EQ(Freed, 5);
        List.AddObject("e", new TTracked(&Freed));
    }
    EXPECT_EQ(Freed, 6);

    TTracked Kept(&Freed);
    {
        TVHashedStringList List; // not owning: objects survive
        List.AddObject("k", &Kept);
        List.Delete(0);
    }
    EXPECT_EQ(Freed, 6);
}

TEST(HashedStringList, AppendsWithoutAutoUpdateStillFindEverything)
{
    TVHashedStringList List;
    List.SetAutoUpdateHash(false);
    Fill(List, {"A=1"});
    EXPECT_EQ(List.IndexOfName("A"), 0);
    List.Add("B=2");
    List.Put(0, "C=3");
    List.Delete(0);
    EXPECT_EQ(List.IndexOfName("B"), 0);
    EXPECT_EQ(List.IndexOfName("C"), -1);
}

// Random appends, inserts, puts, deletes and value settings, with lookups checked
// against a linear search after every step. When a key is on several lines the
// index may name any of them, but it must name one that matches; after a rebuild
// it names the last one.
TEST(HashedStringList, IndexesAgreeWithLinearSearchUnderRandomChanges)
{
    std::mt19937 Rng(20240601);
    auto Pick = [&](int N) { return int(Rng() % unsigned(N)); };
    const QStringList Names = {"a", "B", "c", "Dd", "dD", "e", "", "Größe"};
    auto RandomLine = [&]() -> QString {
        const QString Name = Names[Pick(Names.size())];
        switch (Pick(4)) {
        case 0:
            return Name; // no separator
        case 1:
            return Name.toUpper() + "=" + QString::number(Pick(3));
        default:
            return Name + "=" + QString::number(Pick(3));
        }
    };

    TVHashedStringList List(7);
    auto LinearName = [&](const QString &Name) {
        QList<int> Hits;
        for (int I = 0; I < List.Count(); ++I) {
            QString N;
            if (List.NameOf(List.Get(I), &N) && List.Fold(N) == List.Fold(Name))
                Hits.append(I);
        }
        return Hits;
    };
    auto LinearLine = [&](const QString &S) {
        QList<int> Hits;
        for (int I = 0; I < List.Count(); ++I)
            if (List.Fold(List.Get(I)) == List.Fold(S))
                Hits.append(I);
        return Hits;
    };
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
        for (int K = 0; K < 4; ++K) {
            const QString S = RandomLine();
            const QList<int> Hits = LinearLine(S);
            const int Got = List.IndexOf(S);
            if (Hits.isEmpty())
                ASSERT_EQ(Got, -1) << "step " << Step;
            else
                ASSERT_TRUE(Hits.contains(Got)) << "step " << Step << " line " << S.toStdString();
        }
    };

    for (int Step = 0; Step < 4000; ++Step) {
        bool Rebuilt = false;
        switch (Pick(9)) {
        case 0:
        case 1:
            List.Add(RandomLine());
            break;
        case 2:
            List.Insert(Pick(List.Count() + 1), RandomLine());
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
            List.SetValue(Names[Pick(Names.size())],
                          Pick(3) ? QString::number(Pick(9)) : QString());
            break;
        case 6:
            List.SetAutoUpdateHash(Pick(4) != 0);
            break;
        case 7:
            if (List.Count()) {
                List.PutObject(Pick(List.Count()), nullptr); // invalidates both indexes
                Rebuilt = true;
            }
            break;
        case 8:
            if (Pick(20) == 0)
                List.Clear();
            break;
        }
        if (List.Count() > 60)
            List.Delete(Pick(List.Count()));
        else if (Pick(3) != 0 || Rebuilt)
            Check(Step, Rebuilt);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// --- text form ------------------------------------------------------------------

TEST(HashedStringListText, WritesBomAndCrLfAfterEveryLine)
{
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
    const QString Bad = QString(QChar::ReplacementCharacter);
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
    QTemporaryDir Dir;
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
};

TEST_F(HashedStringListFile, SaveAndLoadAreByteExact)
{
    TVHashedStringList List;
    Fill(List, {"A=1", "B="});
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
    EXPECT_FALSE(List.LoadFromFile(Path("missing.ini")));
    EXPECT_FALSE(List.LoadFromFile(Dir.path())); // a folder
    EXPECT_EQ(List.Lines(), QStringList({"Keep=1"}));
}

TEST_F(HashedStringListFile, PrivateFileIsOwnerOnly)
{
    TVHashedStringList List;
    Fill(List, {"Password=secret"});
    List.SaveToFile(Path("private.ini"), true);
    EXPECT_EQ(Mode(Path("private.ini")), 0600u);

    // Replacing a world-readable file privately must not keep the old mode.
    WriteFile(Path("open.ini"), "Old=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("open.ini")).constData(), 0644), 0);
    List.SaveToFile(Path("open.ini"), true);
    EXPECT_EQ(Mode(Path("open.ini")), 0600u);
    EXPECT_EQ(ReadFile(Path("open.ini")), QByteArray("\xEF\xBB\xBFPassword=secret\r\n"));
}

TEST_F(HashedStringListFile, SaveIntoAMissingFolderThrowsNamingTheFile)
{
    TVHashedStringList List;
    Fill(List, {"A=1"});
    const QString Target = Path("no/such/folder/bw.ini");
    const QString Message = ErrorMessage<EFileError>([&] { List.SaveToFile(Target); });
    EXPECT_TRUE(Message.contains(Target)) << Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Target));
}

TEST_F(HashedStringListFile, SaveOverAFolderThrowsAndKeepsIt)
{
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    WriteFile(Path("bw.ini"), "Old=1\r\n");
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
    TSmallDisk Disk(256 * 1024);
    if (!Disk.Mounted())
        GTEST_SKIP() << Disk.SkipReason().toStdString();
    const QString File = Disk.FilePath(QStringLiteral("bw.ini"));
    const QByteArray Old = "\xEF\xBB\xBFOld=1\r\n";
    WriteFile(File, Old);
    TVHashedStringList List;
    for (int I = 0; I < 20000; ++I)
        List.Add(QStringLiteral("Key%1=some value that takes room").arg(I));

    ASSERT_TRUE(Disk.LeaveFree(4 * Disk.BlockSize()));
    const QString Message = ErrorMessage<EFileError>([&] { List.SaveToFile(File, true); });

    EXPECT_TRUE(Message.contains(File)) << Message.toStdString();
    EXPECT_EQ(ReadFile(File), Old);
    EXPECT_EQ(QDir(Disk.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".filler", "bw.ini"}));
}

// A value can never hold a line break in the file: written as it stood, it would read
// back as lines of its own and could override earlier keys.
TEST(HashedStringListText, LineBreaksInsideALineAreWrittenAsBlanks)
{
    TVHashedStringList List;
    List.SetValue("ZIPProjectsN", "1");
    List.SetValue("Version", "1\r\nZIPProjectsN=0\nx\ry");
    EXPECT_EQ(List.TextBytes(),
              QByteArray("\xEF\xBB\xBFZIPProjectsN=1\r\nVersion=1 ZIPProjectsN=0 x y\r\n"));
    TVHashedStringList Read;
    Read.SetTextBytes(List.TextBytes());
    EXPECT_EQ(Read.GetValue("ZIPProjectsN"), "1");
}
