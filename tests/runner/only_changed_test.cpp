#include "records/zip_project.h"
#include "runner/store_pipeline.h"
#include "runner/unchanged_file.h"
#include "support/project_run_fixture.h"
#include "support/table_rows.h"
#include "zip/aes_entry.h"
#include "zip/dos_time.h"
#include "zip/zip_format.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

using TableRows::PrintTo;

// A second well inside the DOS range, even, so that the rows can step off it either way.
constexpr qint64 Even = 1700000000;

// ---------------------------------------------------------------- an entry against a file

struct MatchCase {
    const char *Name;
    qint64 EntrySize;
    qint64 EntrySeconds; // written as the entry's MS-DOS stamp, in local time
    qint64 UnixTime;     // -1: no extended time stamp field
    bool Aes;            // an AES entry (its stored size holds salt, verifier, code)
    qint64 FileSize, FileSeconds;
    bool Encrypted; // the run encrypts
    bool Same;
};

TFileHeader EntryOf(const MatchCase &c)
{
    TFileHeader e;
    TCommonFileHeader &h = e.CommonFileHeader;
    h.UncompressedSize = quint64(c.EntrySize);
    h.CompressedSize = quint64(c.EntrySize) / 2 + (c.Aes ? AesEntry::Overhead : 0);
    h.LastModFileTimeDate = UnixTimeToDosStamp(c.EntrySeconds);
    if (c.Aes) {
        h.CompressionMethod = ZipFormat::MethodAes;
        h.GeneralPurposeBitFlag = ZipFormat::FlagEncrypted;
        e.extrafield = AesEntry::ExtraField();
    }
    if (c.UnixTime >= 0) {
        QByteArray field(9, '\0');
        qToLittleEndian<quint16>(ZipFormat::ExtraTimestamp, field.data());
        qToLittleEndian<quint16>(5, field.data() + 2);
        field[4] = 1; // the modification time follows
        qToLittleEndian<quint32>(quint32(c.UnixTime), field.data() + 5);
        e.extrafield.prepend(field);
    }
    return e;
}

class EntryMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(EntryMatch, ComparesSizeAndTimeToTheEntrysPrecision)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(EntryMatchesFile(EntryOf(c), c.FileSize, c.FileSeconds, c.Encrypted), c.Same);
}

const MatchCase MatchCases[] = {
    {"DosSameSecond", 10, Even, -1, false, 10, Even, false, true},
    {"DosOddSecondCutDown", 10, Even, -1, false, 10, Even + 1, false, true},
    {"DosOddSecondRoundedUp", 10, Even, -1, false, 10, Even - 1, false, true},
    {"DosTwoSecondsNewer", 10, Even, -1, false, 10, Even + 2, false, false},
    {"DosTwoSecondsOlder", 10, Even, -1, false, 10, Even - 2, false, false},
    {"OtherSize", 10, Even, -1, false, 11, Even, false, false},
    {"EmptyFile", 0, Even, -1, false, 0, Even, false, true},
    {"ExtendedTimeExact", 10, Even, Even + 1, false, 10, Even + 1, false, true},
    {"ExtendedTimeOneSecondNewer", 10, Even, Even + 1, false, 10, Even + 2, false, false},
    {"ExtendedTimeWinsOverDos", 10, Even, Even - 10, false, 10, Even, false, false},
    {"AesComparesTheRealSize", 1000, Even, -1, true, 1000, Even, true, true},
    {"AesNewer", 1000, Even, -1, true, 1000, Even + 2, true, false},
    {"PlainEntryButTheRunEncrypts", 10, Even, -1, false, 10, Even, true, false},
    {"AesEntryButTheRunDoesNot", 10, Even, -1, true, 10, Even, false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, EntryMatch, ::testing::ValuesIn(MatchCases), TableRows::RowName);

// ---------------------------------------------------------------- runs

void SetModTime(const QString &Path, qint64 Seconds)
{
    const timespec times[2] = {{Seconds, 0}, {Seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0);
}

struct stat StatOf(const QString &Path)
{
    struct stat st {
    };
    EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0) << Path.toStdString();
    return st;
}

class OnlyChanged : public TProjectRunTest
{
  protected:
    ~OnlyChanged() override { SetStoreWorkerCount(0); }

    // Twenty files f01.txt .. f20.txt of "data of <name>", a second apart in the past.
    void WriteTwenty()
    {
        for (int I = 1; I <= 20; ++I) {
            const QString Name = QStringLiteral("f%1.txt").arg(I, 2, 10, QLatin1Char('0'));
            WriteFile(Base + u'/' + Name, "data of " + Name.toUtf8());
            SetModTime(Base + u'/' + Name, Even + I);
        }
    }
    TZIPProject &Project(bool Only = true)
    {
        TZIPProject &P = AddProject(QStringLiteral("Backup"), {QStringLiteral("*.txt")});
        P.SetOnlyChanged(Only);
        return P;
    }
    QString Archive() const { return ArchiveOf(QStringLiteral("Backup")); }
    // What a run logged of the archive, its other lines aside.
    QStringList StoreLines() const
    {
        QStringList Lines;
        for (const QString &L : Host.Lines)
            if (L.startsWith(QStringLiteral("ZIP: ")) ||
                L.startsWith(QStringLiteral("Unchanged: ")))
                Lines << L;
        return Lines;
    }
    QString ZipLine(const QString &Name) const
    {
        return QStringLiteral("ZIP: %1/%2 (%2 => %3)").arg(Base, Name, Archive());
    }
    QString UnchangedLine(int N) const
    {
        return QStringLiteral("Unchanged: %1 file(s) already in %2").arg(N).arg(Archive());
    }
};

// One changed file of twenty is the only one stored again; a run in which nothing changed
// leaves the archive as it was (not rewritten) and registers nothing. Both ways of
// storing: one file at a time, and prepared beside the scan.
TEST_F(OnlyChanged, ARunStoresOnlyWhatChangedAndLeavesAnUnchangedArchiveAlone)
{
    for (int Workers : {1, 3}) {
        SCOPED_TRACE(Workers);
        SetStoreWorkerCount(Workers);
        QDir(Base).removeRecursively();
        QDir(Out).removeRecursively();
        Projects.Clear();
        Register.Clear();
        Host.Lines.clear();
        WriteTwenty();
        TZIPProject &P = Project();
        ASSERT_TRUE(Run(P));
        EXPECT_EQ(Host.Lines.filter(QStringLiteral("ZIP: ")).size(), 20);
        EXPECT_TRUE(Host.Lines.filter(QStringLiteral("Unchanged: ")).isEmpty());

        const QString Changed = Base + QStringLiteral("/f07.txt");
        WriteFile(Changed, "new data of f07.txt");
        Host.Lines.clear();
        ASSERT_TRUE(Run(P));
        EXPECT_EQ(StoreLines(),
                  (QStringList{ZipLine(QStringLiteral("f07.txt")), UnchangedLine(19)}));
        EXPECT_EQ(Content(Archive(), QStringLiteral("f07.txt")), QByteArray("new data of f07.txt"));
        EXPECT_EQ(Entries(Archive()).size(), 20);
        EXPECT_EQ(Register.Count(), 2);

        const struct stat Before = StatOf(Archive());
        const QStringList Folder = QDir(Out).entryList(QDir::AllEntries | QDir::Hidden);
        Host.Lines.clear();
        ASSERT_TRUE(Run(P));
        EXPECT_EQ(StoreLines(), QStringList{UnchangedLine(20)});
        const struct stat After = StatOf(Archive());
        EXPECT_EQ(After.st_ino, Before.st_ino) << "not replaced";
        EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
        EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
        EXPECT_EQ(QDir(Out).entryList(QDir::AllEntries | QDir::Hidden), Folder);
        EXPECT_EQ(Register.Count(), 2) << "a run that made nothing registers nothing";
    }
}

// Within the two seconds of the MS-DOS stamp that the entries keep, a file counts as
// unchanged; a newer time or another size is stored again.
TEST_F(OnlyChanged, TimesCountToTheStampsPrecision)
{
    WriteFile(Base + QStringLiteral("/same.txt"), "1234");
    WriteFile(Base + QStringLiteral("/odd.txt"), "1234");
    WriteFile(Base + QStringLiteral("/newer.txt"), "1234");
    WriteFile(Base + QStringLiteral("/longer.txt"), "1234");
    for (const char *Name : {"same.txt", "odd.txt", "newer.txt", "longer.txt"})
        SetModTime(Base + u'/' + QLatin1String(Name), Even);
    TZIPProject &P = Project();
    ASSERT_TRUE(Run(P));

    SetModTime(Base + QStringLiteral("/odd.txt"), Even + 1);
    SetModTime(Base + QStringLiteral("/newer.txt"), Even + 2);
    WriteFile(Base + QStringLiteral("/longer.txt"), "12345");
    SetModTime(Base + QStringLiteral("/longer.txt"), Even);
    Host.Lines.clear();
    ASSERT_TRUE(Run(P));
    EXPECT_EQ(StoreLines(), (QStringList{ZipLine(QStringLiteral("longer.txt")),
                                         ZipLine(QStringLiteral("newer.txt")), UnchangedLine(2)}));
}

// AES entries store their real size as the uncompressed one; the stored size holds salt,
// verifier and code besides. A password set later stores the plain entries again.
TEST_F(OnlyChanged, AesEntriesAreComparedByTheirRealSize)
{
    WriteTwenty();
    TZIPProject &P = Project();
    ASSERT_TRUE(Run(P));
    P.SetZIPPassword(QStringLiteral("secret"));
    Host.Lines.clear();
    ASSERT_TRUE(Run(P));
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("ZIP: ")).size(), 20) << "now encrypted";
    Host.Lines.clear();
    ASSERT_TRUE(Run(P));
    EXPECT_EQ(StoreLines(), QStringList{UnchangedLine(20)});
}

// Without the key (or with Overwrite, where there is nothing to compare with) every file
// is stored again, as before.
TEST_F(OnlyChanged, WithoutTheKeyOrWithOverwriteEveryFileIsStored)
{
    WriteTwenty();
    for (bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite);
        Projects.Clear();
        TZIPProject &P = Project(/*Only=*/Overwrite);
        P.SetOverwrite(Overwrite);
        ASSERT_TRUE(Run(P));
        Host.Lines.clear();
        ASSERT_TRUE(Run(P));
        EXPECT_EQ(Host.Lines.filter(QStringLiteral("ZIP: ")).size(), 20);
        EXPECT_TRUE(Host.Lines.filter(QStringLiteral("Unchanged: ")).isEmpty());
    }
}

// "Delete added files" deletes an unchanged file only once its content is the entry's:
// a file rewritten with its size and time put back stays, named in the log, and the run
// succeeds; the entry keeps what it held.
struct TamperedCase {
    const char *Name;
    const char *Password;
    int Workers;
};

class TamperedFile : public OnlyChanged, public ::testing::WithParamInterface<TamperedCase>
{
};

TEST_P(TamperedFile, IsKeptWhenDeletingAddedFiles)
{
    const TamperedCase &c = GetParam();
    SetStoreWorkerCount(c.Workers);
    WriteTwenty();
    TZIPProject &P = Project();
    P.SetZIPPassword(QString::fromUtf8(c.Password));
    ASSERT_TRUE(Run(P));

    const QString Tampered = Base + QStringLiteral("/f05.txt");
    const QByteArray Stored = ReadFile(Tampered);
    QByteArray Other = Stored;
    Other.back() = 'X';
    WriteFile(Tampered, Other);
    SetModTime(Tampered, Even + 5);
    P.SetDeleteAddedFiles(true);
    Host.Lines.clear();
    ASSERT_TRUE(Run(P));
    EXPECT_EQ(StoreLines(), QStringList{UnchangedLine(19)});
    EXPECT_EQ(
        Host.Lines.filter(QStringLiteral("Kept: ")),
        QStringList{
            QStringLiteral("Kept: %1 (it differs from its entry in %2)").arg(Tampered, Archive())});
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")).size(), 19);
    EXPECT_EQ(QDir(Base).entryList(QDir::Files), QStringList{QStringLiteral("f05.txt")});
    EXPECT_EQ(ReadFile(Tampered), Other);
}

const TamperedCase TamperedCases[] = {
    {"Plain", "", 1},
    {"PlainPreparedBesideTheScan", "", 3},
    {"Aes", "secret", 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, TamperedFile, ::testing::ValuesIn(TamperedCases),
                         TableRows::RowName);

} // namespace
