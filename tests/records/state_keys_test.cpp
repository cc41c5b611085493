// Reading a state file in one pass: the quick check of a register that is not loaded
// must find the same counts and the same highest entry number as the full reading.
#include "records/out_zip_file.h"
#include "records/state_keys.h"
#include "records/zip_project.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>

namespace
{

struct TFacts {
    int Highest, HighestLine;
    QString HighestName, Count;
    int CountLine, CountLines, Lines;
    bool operator==(const TFacts &) const = default;
};

TFacts FactsOf(const QByteArray &Text, bool KeepRecords)
{
    const qsizetype Body = Text.size() - StateTextBody(Text).size();
    const TStateKeys Keys(RegisterSchema("ZIPList"), Text, Body, KeepRecords);
    return {Keys.HighestRecord(),
            Keys.HighestRecordLine(),
            Keys.HighestRecordName(),
            Keys.Value(QStringLiteral("ZIPListN")),
            Keys.LineOf(QStringLiteral("ZIPListN")),
            Keys.CountLines(),
            Keys.LineCount()};
}

std::ostream &operator<<(std::ostream &Out, const TFacts &F)
{
    return Out << "highest " << F.Highest << " on line " << F.HighestLine << " ("
               << F.HighestName.toStdString() << "), count '" << F.Count.toStdString()
               << "' on line " << F.CountLine << " of " << F.CountLines << ", " << F.Lines
               << " lines";
}

} // namespace

TEST(StateKeys, TheQuickCheckFindsWhatTheFullReadingFinds)
{
    struct Row {
        const char *Name;
        QByteArray Text;
        int Highest;
    };
    const std::vector<Row> Rows = {
        {"program written",
         "\xEF\xBB\xBFZIPListN=2\r\nZIPList[1].ProjectName=P\r\nZIPList[2].X=1\r\n", 2},
        {"letter case and a later count", "ziplist[3].projectname=P\nZIPLISTN=1\nZipListN=4\n", 3},
        {"lone CR line ends", "ZIPListN=1\rZIPList[7].ProjectName=P\r", 7},
        {"names that are no entry",
         "ZIPList[05].A=1\nZIPList[5]=x\nZIPList[5]X=1\nZIPList[x].A=1\n"
         "ZIPList[2147483648].A=1\nZIPList[6].A\nZIPList[=].A=1\n",
         0},
        {"an empty field name counts", "ZIPList[4].=x\n", 4},
        {"a field name above ASCII", "ZIPList[3].\xC3\x84=1\n", 3},
        {"a name that folds to ASCII", "z\xC4\xB1plist[8].ProjectName=P\nZIPLIST\xC5\xBF=1\n", 8},
        {"values above ASCII", "ZIPList[2].ProjectName=\xC3\xA4\r\nZIPListN=\xC3\xA4\r\n", 2},
        {"the last of equal numbers", "ZIPList[3].A=1\nZIPList[3].B=1\nZIPList[2].A=1\n", 3},
        {"an empty count line", "ZIPListN=\nZIPList[1].A=1", 1},
        {"no final line break, blank lines", "\n\nZIPList[1].A=1\r\n\r\nZIPListN=1", 1},
    };
    for (const Row &R : Rows) {
        const TFacts Full = FactsOf(R.Text, true);
        EXPECT_EQ(Full.Highest, R.Highest) << R.Name;
        EXPECT_EQ(FactsOf(R.Text, false), Full) << R.Name;
    }

    // Random lines from the pieces that matter, with every kind of line end.
    std::mt19937 Rng(42);
    const QList<QByteArray> Heads = {
        "ZIPList[",        "ziplist[", "ZIPListN=", "ZIPListDateFilter=",
        "Z\xC4\xB1PList[", "OutDir=",  "=",         ""};
    const QList<QByteArray> Numbers = {"1", "12", "0", "07", "2147483647", "x"};
    const QList<QByteArray> Tails = {"].ProjectName=v", "].=", "]=v", "].A", "\xC3\xA4=1", ""};
    const QList<QByteArray> Ends = {"\r\n", "\n", "\r", "\r\n"};
    for (int Round = 0; Round < 300; ++Round) {
        QByteArray Text = Rng() % 2 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        const bool LoneCr = Rng() % 4 == 0;
        for (int I = int(Rng() % 12); I > 0; --I) {
            Text += Heads[int(Rng() % Heads.size())] + Numbers[int(Rng() % Numbers.size())] +
                    Tails[int(Rng() % Tails.size())];
            Text += LoneCr ? Ends[int(Rng() % Ends.size())] : QByteArray("\r\n");
        }
        ASSERT_EQ(FactsOf(Text, false), FactsOf(Text, true)) << Text.toStdString();
    }
}

// The records of a file with many entries are read by number, whatever order the lines
// come in, and a source list inside a project by item number.
TEST(StateKeys, RecordsAndTheirItemsComeInAscendingNumber)
{
    const QByteArray Text = "ZIPProjects[2].ProjectName=B\n"
                            "ZIPProjects[1].SourceFiles[3]=c\n"
                            "ZIPProjects[1].ProjectName=A\n"
                            "zipprojects[1].sourcefiles[1]=a\n"
                            "ZIPProjects[1].SourceExcludes[1]=x\n"
                            "ZIPProjects[2].ProjectName=B2\n";
    const TStateKeys Keys(ProjectSchema("ZIPProjects"), Text, 0);
    ASSERT_EQ(Keys.Records().size(), 2u);
    const TStateKeys::TRecord &First = Keys.Records()[0];
    EXPECT_EQ(First.Number, 1);
    EXPECT_EQ(Keys.Field(First, 0), "A");
    const auto &Items = Keys.ItemsOf(First).Items;
    ASSERT_EQ(Items.size(), 2u);
    EXPECT_EQ(Items.begin()->first, 1);
    EXPECT_EQ(Keys.ItemField(Items.begin()->second, 0), "a");
    EXPECT_EQ(Keys.ItemField(Items.begin()->second, 4), "x");
    EXPECT_EQ(Keys.ItemsOf(First).HighestItem, 3);
    EXPECT_TRUE(Keys.ItemsOf(Keys.Records()[1]).Items.empty()) << "a record without items";
    EXPECT_EQ(Keys.Field(Keys.Records()[1], 0), "B2") << "the last of equal names";

    // A line that goes back to an earlier entry, before and after the numbers stop rising.
    const QByteArray Register = "ZIPList[1].ProjectName=A\n"
                                "ZIPList[2].ProjectName=B\n"
                                "ZIPList[3].ProjectName=C\n"
                                "ZIPList[2].Version=2\n"
                                "ZIPList[5].ProjectName=E\n"
                                "ZIPList[4].ProjectName=D\n"
                                "ZIPList[1].Version=1\n"
                                "ZIPList[5].Version=5\n"
                                "ZIPList[6].ProjectName=F\n";
    const TRecordSchema Schema = RegisterSchema("ZIPList");
    const TStateKeys Entries(Schema, Register, 0);
    const auto Version =
        std::find(Schema.Fields.begin(), Schema.Fields.end(), QLatin1StringView("Version")) -
        Schema.Fields.begin();
    QStringList Read;
    for (const TStateKeys::TRecord &R : Entries.Records())
        Read << QString::number(R.Number) + Entries.Field(R, 0) + Entries.Field(R, int(Version));
    EXPECT_EQ(Read, (QStringList{"1A1", "2B2", "3C", "4D", "5E5", "6F"}));
}

// Each entry keeps the values of its own lines exactly: whatever the line ends and the
// letter case of the names, values with "=" or text above ASCII, and values equal or
// merely alike to those of other entries (equal ones share one string).
TEST(StateKeys, EveryEntryKeepsItsOwnValues)
{
    // Values alike but for one byte, at every place in turn, each after the common one:
    // whatever a quick hash of them reads, some fall together.
    QByteArray Alike;
    QStringList AlikeEntries;
    const QByteArray Common = "/srv/out/project/2026/01/02/a";
    for (int I = 0; I <= Common.size(); ++I) {
        QByteArray Value = Common;
        if (I < Common.size())
            Value[I] = '#';
        const QByteArray Number = QByteArray::number(I + 1);
        Alike += "ZIPList[" + Number + "].ProjectName=P\nZIPList[" + Number +
                 "].ZIPFolder=" + Value +
                 (I % 2 ? "" : "\nZIPList[" + Number + "].Version=" + Common) + "\n";
        AlikeEntries << Number + ":P|" + (I % 2 ? "" : Common) + "|" + Value;
    }
    const QByteArray Long(200, 'x');
    struct Row {
        const char *Name;
        QByteArray Text;
        QStringList Entries; // number: project name | version | folder
    };
    const std::vector<Row> Rows = {
        {"program written, bom and crlf",
         "\xEF\xBB\xBFZIPListN=2\r\nZIPList[1].ProjectName=P\r\nZIPList[1].Version=1\r\n"
         "ZIPList[2].ProjectName=Q\r\n",
         {"1:P|1|", "2:Q||"}},
        {"lf, lone cr and a last line without break",
         "ZIPList[1].ProjectName=P\rZIPList[1].Version=1\nZIPList[1].ZIPFolder=/o",
         {"1:P|1|/o"}},
        {"= inside a value", "ZIPList[1].ProjectName=a=b\nZIPList[1].Version==\n", {"1:a=b|=|"}},
        {"text above ascii",
         "ZIPList[1].ProjectName=Zo\xC3\xAB \xE2\x82\xAC\nZIPList[1].ZIPFolder=/\xF0\x9F\x93\xA6\n",
         {QString::fromUtf8("1:Zo\xC3\xAB \xE2\x82\xAC||/\xF0\x9F\x93\xA6")}},
        {"names in another letter case and order",
         "ziplist[1].VERSION=2\nZipList[1].projectname=P\nZIPLIST[1].zipfolder=F\n",
         {"1:P|2|F"}},
        {"equal values in every entry",
         "ZIPList[1].ProjectName=P\nZIPList[1].ZIPFolder=F\nZIPList[2].ProjectName=P\n"
         "ZIPList[2].ZIPFolder=F\nZIPList[3].ProjectName=P\nZIPList[3].ZIPFolder=F\n",
         {"1:P||F", "2:P||F", "3:P||F"}},
        {"values alike but for one byte", Alike, AlikeEntries},
        {"long values",
         "ZIPList[1].ProjectName=P\nZIPList[1].ZIPFolder=" + Long + "\n",
         {"1:P||" + Long}},
        // A count announces how many entries follow; one far beyond what the file could
        // hold is damage and must not make the reader ask for gigabytes.
        {"a count far beyond the file",
         "ZIPListN=2000000000\nZIPList[1].ProjectName=P\n",
         {"1:P||"}},
        {"a count beyond any number",
         "ZIPListN=99999999999999\nZIPList[1].ProjectName=P\n",
         {"1:P||"}},
    };
    const TRecordSchema Schema = RegisterSchema("ZIPList");
    const auto Field = [&](const char *Name) {
        return int(std::find(Schema.Fields.begin(), Schema.Fields.end(), QLatin1StringView(Name)) -
                   Schema.Fields.begin());
    };
    for (const Row &R : Rows) {
        const qsizetype Body = R.Text.size() - StateTextBody(R.Text).size();
        const TStateKeys Keys(Schema, R.Text, Body);
        QStringList Read;
        for (const TStateKeys::TRecord &E : Keys.Records())
            Read << QString::number(E.Number) + ':' + Keys.Field(E, Field("ProjectName")) + '|' +
                        Keys.Field(E, Field("Version")) + '|' + Keys.Field(E, Field("ZIPFolder"));
        EXPECT_EQ(Read, R.Entries) << R.Name;
    }
}

// A year's register repeats its dates and project names thousands of times between
// versions and file names that never repeat: the repeated values must come out as one
// string each (the memory of a large register depends on it), and every value still as
// written, also once a field of values that never repeat is no longer shared.
TEST(StateKeys, RepeatedValuesShareOneString)
{
    struct Row {
        const char *Name;
        int Entries;
        int Names;     // distinct project names, in turn
        int Dates;     // distinct dates, in turn
        double Shared; // at least this part of the repeated names and dates shares one string
    };
    const std::vector<Row> Rows = {
        {"dates that differ in their last bytes only", 1000, 1, 365, 0.85},
        {"names repeated after thousands of unique values", 30000, 3000, 365, 0.5},
    };
    const TRecordSchema Schema = RegisterSchema("ZIPList");
    const auto Field = [&](const char *Name) {
        return int(std::find(Schema.Fields.begin(), Schema.Fields.end(), QLatin1StringView(Name)) -
                   Schema.Fields.begin());
    };
    for (const Row &R : Rows) {
        QByteArray Text;
        const auto NameOf = [&](int I) { return "Project " + QByteArray::number(I % R.Names); };
        const auto DateOf = [&](int I) {
            return QDate(2025, 1, 1).addDays(I % R.Dates).toString(Qt::ISODate).toLatin1();
        };
        for (int I = 0; I < R.Entries; ++I) {
            const QByteArray P = "ZIPList[" + QByteArray::number(I + 1) + "].";
            const QByteArray Version = "1.2." + QByteArray::number(I) + ".0";
            Text += P + "ProjectName=" + NameOf(I) + "\n" + P + "Version=" + Version + "\n" + P +
                    "FileName=Project-" + Version + ".zip\n" + P + "FileDate=" + DateOf(I) + "\n";
        }
        const TStateKeys Keys(Schema, Text, 0);
        ASSERT_EQ(int(Keys.Records().size()), R.Entries) << R.Name;
        std::vector<QString> Names, Dates;
        for (int I = 0; I < R.Entries; ++I) {
            const TStateKeys::TRecord &E = Keys.Records()[size_t(I)];
            const QString Version = Keys.Field(E, Field("Version"));
            Names.push_back(Keys.Field(E, Field("ProjectName")));
            Dates.push_back(Keys.Field(E, Field("FileDate")));
            ASSERT_EQ(Names.back(), QString::fromLatin1(NameOf(I))) << R.Name << ", entry " << I;
            ASSERT_EQ(Dates.back(), QString::fromLatin1(DateOf(I))) << R.Name << ", entry " << I;
            ASSERT_EQ(Version, QStringLiteral("1.2.%1.0").arg(I)) << R.Name << ", entry " << I;
            ASSERT_EQ(Keys.Field(E, Field("FileName")), "Project-" + Version + ".zip") << R.Name;
        }
        const auto SharedPart = [&](const std::vector<QString> &Values, int Period) {
            int Pairs = 0, Shared = 0;
            for (size_t I = size_t(Period); I < Values.size(); ++I, ++Pairs)
                Shared += Values[I].constData() == Values[I - size_t(Period)].constData();
            return Pairs ? double(Shared) / Pairs : 1.0;
        };
        EXPECT_GE(SharedPart(Dates, R.Dates), R.Shared) << R.Name << ": dates";
        if (R.Names > 1) {
            EXPECT_GE(SharedPart(Names, R.Names), R.Shared) << R.Name << ": project names";
        }
    }
}
