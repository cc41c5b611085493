#include "records/zip_project.h"
#include "support/files.h"
#include "support/qt_print.h"
#include "ui/line_count.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

TEST(LineCount, TheTextGivesFilesAndSizeAsTheLocaleWritesThem)
{
    const QLocale English(QLocale::English, QLocale::UnitedStates);
    struct TCase {
        qint64 Files, Bytes;
        const char *Error;
        const char *Text;
    };
    const TCase Cases[] = {
        {0, 0, "", "0 files, 0 bytes"},
        {1, 5, "", "1 file, 5 bytes"},
        {1234, 56'740'000, "", "1,234 files, 56.7 MB"},
        {2, 1'000, "", "2 files, 1.0 kB"},
        {0, 0, "Bad exclusion", "Cannot count: Bad exclusion"},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(LineCountText({Case.Files, Case.Bytes, QString::fromUtf8(Case.Error)}, English),
                  QString::fromUtf8(Case.Text));
}

// A source folder of a few small files, and a project that reads it.
class LineCounter : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        WriteFile(Src("a.txt"), "12345");
        WriteFile(Src("b.txt"), "1234567");
        WriteFile(Src("c.log"), "1");
        WriteFile(Src("sub/d.txt"), "123");
        WriteFile(Dir.filePath(QStringLiteral("outside.txt")), "12");
        Project.SetProjectName(QStringLiteral("P"));
        Project.SetSourceFolder(Dir.filePath(QStringLiteral("src")));
        Project.SetOutputFolder(Dir.filePath(QStringLiteral("out")));
        Project.SetZIPFileName(QStringLiteral("{ProjectName}.zip"));
    }
    QString Src(const char *Name) const
    {
        return Dir.filePath(QStringLiteral("src/") + QString::fromLatin1(Name));
    }

    // Counts Project's lines; each result as "line:files:bytes" or "line:error".
    QStringList Count()
    {
        TLineCounter Counter;
        QStringList Results;
        QObject::connect(
            &Counter, &TLineCounter::LineCounted, [&](int Line, const TLineCount &Result) {
                Results << (Result.Error.isEmpty() ? QStringLiteral("%1:%2:%3")
                                                         .arg(Line)
                                                         .arg(Result.Files)
                                                         .arg(Result.Bytes)
                                                   : QStringLiteral("%1:error").arg(Line));
            });
        QSignalSpy Finished(&Counter, &TLineCounter::Finished);
        Counter.Start(Project, QString());
        EXPECT_TRUE(Finished.wait(20000));
        EXPECT_FALSE(Counter.Busy());
        return Results;
    }

    QTemporaryDir Dir;
    TZIPProject Project;
};

TEST_F(LineCounter, EachLineCountsWhatARunOfItAloneWouldStore)
{
    Project.SetExcludeFiles(QStringLiteral("b*"));
    Project.AddSource(QStringLiteral("*.txt"), true, false); // a.txt, sub/d.txt; b.txt excluded
    Project.AddSource(QStringLiteral("*.none"), false, false);
    Project.AddSource(QStringLiteral("*.*"), false, true, QStringLiteral("same.bin")); // one entry
    Project.AddSource(QStringLiteral("../*.txt"), false, false); // names with "..": skipped
    Project.AddSource(QStringLiteral("../*.txt"), false, true);  // the bare name is fine
    EXPECT_EQ(Count(), (QStringList{"0:2:8", "1:0:0", "2:1:1", "3:0:0", "4:1:2"}));
}

TEST_F(LineCounter, TheVersionStepNeverStopsACount)
{
    // The version names the archive only; a run would fail here, the files are the same.
    Project.SetVerExtract(true);
    Project.SetVerRegExp(QStringLiteral("(unclosed"));
    Project.SetVerFileName(QStringLiteral("a.txt"));
    Project.AddSource(QStringLiteral("*.txt"), false, false);
    EXPECT_EQ(Count(), QStringList{"0:2:12"});
}

TEST_F(LineCounter, AStartedCountDropsTheOneGoingAndOnlyTheLastIsReported)
{
    Project.AddSource(QStringLiteral("*.txt"), false, false);
    TZIPProject Other(Project);
    Other.Sources() = {TSourceEntry(QStringLiteral("*.log"))};
    TLineCounter Counter;
    QStringList Results;
    QObject::connect(&Counter, &TLineCounter::LineCounted, [&](int, const TLineCount &Result) {
        Results << QString::number(Result.Files);
    });
    QSignalSpy Finished(&Counter, &TLineCounter::Finished);
    for (int Round = 0; Round < 20; ++Round)
        Counter.Start(Project, QString());
    Counter.Start(Other, QString());
    ASSERT_TRUE(Finished.wait(20000));
    QTest::qWait(50); // whatever a dropped count could still deliver
    EXPECT_EQ(Results, QStringList{"1"});
    EXPECT_EQ(Finished.size(), 1);

    Counter.Start(Project, QString());
    Counter.Cancel();
    EXPECT_FALSE(Counter.Busy());
    QTest::qWait(50);
    EXPECT_EQ(Results, QStringList{"1"});
}

TEST_F(LineCounter, DestroyingTheCounterStopsItsCounts)
{
    // A deep tree keeps the worker busy; the counter must stop and wait for it.
    for (int i = 0; i < 200; ++i)
        WriteFile(Src("deep/") + QString::number(i) + QStringLiteral("/x.txt"), "x");
    Project.AddSource(QStringLiteral("*"), true, false);
    {
        TLineCounter Counter;
        Counter.Start(Project, QString());
    } // the destructor stops the worker and waits for it
    // What the worker had queued for the counter must go with it: events handled now
    // would reach freed objects (which the sanitizer builds catch).
    QTest::qWait(20);
}

} // namespace
