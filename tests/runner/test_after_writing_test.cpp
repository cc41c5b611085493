// Runs that read each archive back and test it before it replaces the old one: asked
// for by the project, and always when the run deletes the files it stored.
#include "records/zip_project.h"
#include "runner/archive_session.h"
#include "runner/project_run.h"
#include "settings/hashed_string_list.h"
#include "support/damage.h"
#include "support/project_run_fixture.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// Enough files for the test to take more than one thread.
constexpr int Files = 40;

// The fixture writes Files sources named f00.txt to f39.txt under Base, all matched by the
// project's *.txt mask. Its helpers build the project and read back log lines and leftover
// sources.
class TestAfterWriting : public TProjectRunTest
{
  protected:
    TestAfterWriting()
    {
        for (int i = 0; i < Files; ++i)
            WriteFile(Source(i), "data of file " + QByteArray::number(i));
    }
    // Clears the written-archive hook, so a damaging hook set by one case never reaches the next
    // test.
    ~TestAfterWriting() override { SetWrittenArchiveHook({}); }

    QString Source(int i) const
    {
        // Two-digit zero padding turns 5 into f05.txt, the entry the damage cases name.
        return Base + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    }

    // Each call adds a fresh project named T, so the looping tests remove it at the end of every
    // pass before adding the next.
    TZIPProject &Project(const QString &Password, bool TestKey, bool Delete)
    {
        TZIPProject &p = AddProject(QStringLiteral("T"), {QStringLiteral("*.txt")});
        p.SetZIPPassword(Password);
        p.SetTestArchive(TestKey);
        p.SetDeleteAddedFiles(Delete);
        return p;
    }

    QStringList TestedLines() const
    {
        return Host.Lines.filter(QRegularExpression(QStringLiteral("^Tested: ")));
    }
    QString Tested(int Entries) const
    {
        // Builds the log line expected for T's archive with Entries tested entries.
        return QStringLiteral("Tested: %1 (%2 entries OK)").arg(ArchiveOf("T")).arg(Entries);
    }
    QStringList Remaining() const
    {
        // Collects the sources still on disk; after a deleting run the list is empty.
        QStringList names;
        for (int i = 0; i < Files; ++i)
            if (QFileInfo::exists(Source(i)))
                names << Source(i);
        return names;
    }
};

struct TKeyCase {
    const char *What;
    const char *Password;
    bool TestKey;
    bool Delete;
};

TEST_F(TestAfterWriting, TheTestedLineCountsTheEntriesEachRunWrote)
{
    // Deleting forces the test even without the key, so the third case still expects one Tested
    // line.
    const TKeyCase cases[] = {
        {"plain, with the key", "", true, false},
        {"AES, with the key", "pw", true, false},
        {"deleting, without the key", "", false, true},
    };
    for (const TKeyCase &c : cases) {
        SCOPED_TRACE(c.What);
        TZIPProject &p = Project(QString::fromUtf8(c.Password), c.TestKey, c.Delete);
        Host.Lines.clear();
        ASSERT_TRUE(Run(p));
        EXPECT_EQ(TestedLines(), QStringList{Tested(Files)});
        EXPECT_EQ(Remaining().size(), c.Delete ? 0 : Files);

        // Adding to the archive tests what was written, not the entries kept.
        WriteFile(Source(0), "changed");
        WriteFile(Base + QStringLiteral("/new.txt"), "new");
        if (c.Delete)
            WriteFile(Source(1), "back again");
        // With deletion, only the three files written since (f00, f01 and new.txt) are stored
        // again. Without it, all 40 sources are re-added plus new.txt, giving 41. Either way the
        // archive ends with 41 entries.
        const int written = c.Delete ? 3 : Files + 1;
        Host.Lines.clear();
        ASSERT_TRUE(Run(p));
        EXPECT_EQ(TestedLines(), QStringList{Tested(written)});
        EXPECT_EQ(Entries(ArchiveOf("T")).size(), Files + 1);

        // Resets the disk and the project list, so the next case starts with no archive and all
        // original sources.
        QFile::remove(ArchiveOf("T"));
        QFile::remove(Base + QStringLiteral("/new.txt"));
        for (int i = 0; i < Files; ++i)
            WriteFile(Source(i), "data of file " + QByteArray::number(i));
        Projects.RemoveProject(&p);
    }
}

TEST_F(TestAfterWriting, ADamagedWriteKeepsTheOldArchiveAndDeletesNothing)
{
    struct {
        TKeyCase Key;
        bool Overwrite;
        qint64 DamageAt; // into the data of f05.txt: its deflate data, or AES's encrypted bytes
    } cases[] = {
        {{"plain, with the key and deleting", "", true, true}, false, 2},
        {{"AES, deleting without the key", "pw", false, true}, false, 20},
        {{"plain, with the key, overwriting", "", true, false}, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Key.What);
        // The first run never deletes, so a good archive exists to compare against; deleting is
        // switched on only for the damaged run.
        TZIPProject &p = Project(QString::fromUtf8(c.Key.Password), c.Key.TestKey, false);
        p.SetOverwrite(c.Overwrite);
        ASSERT_TRUE(Run(p));
        const QByteArray old = ReadFile(ArchiveOf("T"));
        const int registered = Register.Count();

        p.SetDeleteAddedFiles(c.Key.Delete);
        WriteFile(Source(5), "changed since");
        // The hook receives the written archive and damages f05.txt's stored bytes at DamageAt, so
        // the read-back test has to fail.
        SetWrittenArchiveHook([&](const TZipStreamWriter &Archive) {
            bwtest::DamageEntry(Archive, "f05.txt", c.DamageAt);
        });
        Host.Lines.clear();
        Host.Failures.clear();
        Host.Events.clear();
        // StartProject is called directly and its summary kept, because this run is expected to
        // fail.
        const TRunSummary summary = Runner.StartProject(QStringLiteral("T"), Out, Worker);
        // The hook is cleared at once so later runs write undamaged archives.
        SetWrittenArchiveHook({});

        EXPECT_FALSE(summary.Succeeded());
        EXPECT_EQ(ReadFile(ArchiveOf("T")), old);
        // Only T.zip may remain in Out, which shows the damaged new archive was not left beside
        // it.
        EXPECT_EQ(QDir(Out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("T.zip")})
            << "no temporary file is left";
        EXPECT_EQ(Remaining().size(), Files);
        EXPECT_EQ(Host.Lines.filter(QRegularExpression(QStringLiteral("^Removing "))),
                  QStringList());
        EXPECT_EQ(TestedLines(), QStringList());
        // The register count stays the same, so the failed run records nothing.
        EXPECT_EQ(Register.Count(), registered);
        QString reason;
        for (const TRunEvent &e : Host.Events)
            if (e.Kind == TRunEvent::TKind::ProjectEnded)
                reason = e.Reason;
        EXPECT_TRUE(reason.contains(ArchiveOf("T")) &&
                    reason.contains(QLatin1String("\"f05.txt\"")))
            << reason.toStdString();
        EXPECT_TRUE(Host.Failures.value(0).startsWith(
            QStringLiteral("Not saved: %1 (Test of \"%1\" failed: ").arg(ArchiveOf("T"))))
            << Host.Failures.join(u'\n').toStdString();

        QFile::remove(ArchiveOf("T"));
        Projects.RemoveProject(&p);
    }
}

// A project that asks for no test and deletes nothing runs as it always did, and its
// saved keys say nothing of a test.
TEST_F(TestAfterWriting, WithoutTheKeyNothingIsReadBackAndNoKeyIsWritten)
{
    TZIPProject &p = Project({}, false, false);
    int written = 0;
    // Counts hook calls; zero shows no written archive was handed over for reading back.
    SetWrittenArchiveHook([&](const TZipStreamWriter &) { ++written; });
    ASSERT_TRUE(Run(p));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(TestedLines(), QStringList());
    EXPECT_EQ(Entries(ArchiveOf("T")).size(), Files);

    TVHashedStringList saved;
    // Saving under the prefix X. and finding no TestArchive line shows that an unset key is not
    // written.
    p.SaveToList(saved, QStringLiteral("X."));
    EXPECT_EQ(saved.Lines().filter(QStringLiteral("TestArchive")), QStringList());
}

} // namespace
