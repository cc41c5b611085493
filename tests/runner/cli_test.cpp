// End-to-end runs of bundlewick-cli on temporary folders with real settings files; the
// archives are judged by other ZIP tools.
#include "run_support.h"
#include "support/peer_checks.h"
#include "support/small_disk.h"

#include "support/zip_memory_archive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

// Result of one child run: ExitCode stays -1 when RunTool times out or the child does not exit
// normally, so a hang or a crash never passes as exit 0 or 1; Out and Err hold stdout and stderr
// decoded as UTF-8.
struct TResult {
    int ExitCode = -1;
    QString Out, Err;
};

// The per-user data folder (where the password key lives) beside the test's Home.
QString DataHome(const QString &Home)
{
    // QFileInfo::path() gives the parent folder, so a Home of "<tmp>/home" yields "<tmp>/data":
    // the data folder sits beside Home inside the test's temporary folder, not inside Home itself.
    return QFileInfo(Home).path() + QStringLiteral("/data");
}

// Runs Program to completion and collects both output channels. With a non-empty Home, the XDG
// config and data folders point into the test's temporary folder, so the program under test never
// reads or writes the real user's settings or key. Peer tools are called with an empty Home and
// get the system environment unchanged.
TResult RunTool(const QString &Program, const QStringList &Args, const QString &Home,
                const QString &WorkDir = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty Home leaves XDG_CONFIG_HOME and XDG_DATA_HOME as the system has them.
    if (!Home.isEmpty()) {
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome(Home));
    }
    p.setProcessEnvironment(env);
    if (!WorkDir.isEmpty())
        p.setWorkingDirectory(WorkDir);
    p.start(Program, Args);
    // After 120 s without finishing, the default TResult comes back (ExitCode -1, empty output),
    // which fails any test expecting 0, 1 or 2.
    if (!p.waitForFinished(120000))
        return {};
    // A crash exit maps to -1 so that a crashed run cannot match an expected exit code. Both
    // channels are read only after the process has ended.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Fixture giving each test a fresh temporary folder with cfg, src, out and home paths;
// QTemporaryDir removes everything when the fixture is destroyed. Only the settings and source
// folders are made in SetUp. Out and Home are left absent because several tests check that a run
// did not create them.
class Cli : public ::testing::Test
{
  protected:
    // Source tree shared by the tests: a.txt is 6 bytes × 1000 = 6000 bytes (the preview test
    // expects that size), sub/b.bin is 70000 bytes, and sub/skip.tmp is there to be matched by the
    // Docs project's *.tmp exclusion.
    void SetUp() override
    {
        Settings = Dir.path() + QStringLiteral("/cfg");
        Source = Dir.path() + QStringLiteral("/src");
        Out = Dir.path() + QStringLiteral("/out");
        Home = Dir.path() + QStringLiteral("/home");
        QDir().mkpath(Settings);
        WriteFile(Source + QStringLiteral("/a.txt"), QByteArray("alpha\n").repeated(1000));
        WriteFile(Source + QStringLiteral("/sub/b.bin"), QByteArray(70000, '\x7f'));
        WriteFile(Source + QStringLiteral("/sub/skip.tmp"), "temporary");
    }

    // A settings file as a person writes it: LF line ends, no BOM, "yes" flags, a gap.
    void WriteSettings(const QString &Extra = {})
    {
        // The count says 3, but only indices 1 and 3 exist, leaving a gap at 2; after a save the
        // program writes ZIPProjectsN=2 with Plain moved to index 2. Docs starts at 1.0.9 with
        // auto-increment, so the first run names its archive Docs_1.0.10.zip. {OutDir} refers to
        // the OutDir key at the end. Extra is appended last, so tests can add keys to existing
        // projects or fill index 2.
        const QString ini = QStringLiteral("ZIPProjectsN=3\n"
                                           "ZIPProjects[1].ProjectName=Docs\n"
                                           "ZIPProjects[1].Version=1.0.9\n"
                                           "ZIPProjects[1].VerAutoInc=1\n"
                                           "ZIPProjects[1].SourceFolder=%1\n"
                                           "ZIPProjects[1].SourceFilesN=1\n"
                                           "ZIPProjects[1].SourceFiles[1]=*\n"
                                           "ZIPProjects[1].SourceSubFolders[1]=yes\n"
                                           "ZIPProjects[1].ExcludeFiles=*.tmp\n"
                                           "ZIPProjects[1].OutputFolder={OutDir}\n"
                                           "ZIPProjects[1].ZIPFileName={ProjectName}_{Ver}.zip\n"
                                           "ZIPProjects[1].ZIPPassword=s3cret pass\n"
                                           "ZIPProjects[3].ProjectName=Plain\n"
                                           "ZIPProjects[3].SourceFolder=%1\n"
                                           "ZIPProjects[3].SourceFilesN=1\n"
                                           "ZIPProjects[3].SourceFiles[1]=a.txt\n"
                                           "ZIPProjects[3].OutputFolder={OutDir}\n"
                                           "ZIPProjects[3].ZIPFileName=plain.zip\n"
                                           "OutDir=%2\n")
                                .arg(Source, Out) +
                            Extra;
        // Written as plain UTF-8, with no byte order mark and with LF line ends.
        WriteFile(Settings + QStringLiteral("/bw.ini"), ini.toUtf8());
    }

    // Runs the tool under test with the working directory set to the temporary folder, so relative
    // paths cannot resolve into the build tree.
    TResult Cli_(const QStringList &Args)
    {
        return RunTool(QStringLiteral(BW_CLI), Args, Home, Dir.path());
    }

    // Starts the program without waiting for it.
    std::unique_ptr<QProcess> StartCli(const QStringList &Args)
    {
        // Same environment as Cli_, but the process is returned while still running so the test
        // can read its output as it comes and signal it. When the unique_ptr is destroyed,
        // QProcess's destructor kills a child that is still running.
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome(Home));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(Dir.path());
        p->start(QStringLiteral(BW_CLI), Args);
        return p;
    }

    // Reads the program's output until it holds Count times Text, or the program ends.
    static QByteArray ReadUntil(QProcess &P, const QByteArray &Text, qsizetype Count = 1)
    {
        // Counts matches in the whole accumulated buffer, so a Text split across two reads is
        // still found. The loop ends when the count is reached, when 60 s pass with no output, or
        // when the process ends. Callers must check the result themselves: with Count 3 and only
        // two matches before exit, the buffer holds just two.
        QByteArray out;
        while (out.count(Text) < Count && P.waitForReadyRead(60000))
            out += P.readAllStandardOutput();
        return out;
    }

    // Declared before the path strings and created when the fixture is constructed, so Dir.path()
    // is valid in SetUp.
    QTemporaryDir Dir;
    QString Settings, Source, Out, Home;
};

// Full run of two projects with a password, the gap in the settings, a version bump, the register
// and peer checks, followed by a second run that must read the stored password back.
TEST_F(Cli, RunsNamedProjectsAndRewritesSettingsAndRegister)
{
    WriteSettings();
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Docs,Plain"), QStringLiteral("-close")});
    ASSERT_EQ(r.ExitCode, 0) << r.Out.toStdString() << r.Err.toStdString();
    // The log starts with the first project named in -start, so projects run in the order given on
    // the command line.
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("Project \"Docs\"...\n")));
    EXPECT_TRUE(r.Out.endsWith(QStringLiteral("Completed.\n")));
    // Each stored file is logged as its source path, then the entry name and the archive path in
    // parentheses. The archive carries 1.0.10, bumped from 1.0.9.
    EXPECT_TRUE(r.Out.contains(
        QStringLiteral("ZIP: %1/sub/b.bin (sub/b.bin => %2/Docs_1.0.10.zip)").arg(Source, Out)));
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Excluded: %1/sub/skip.tmp (skip.tmp)").arg(Source)));
    // The plain password must never reach the log.
    EXPECT_FALSE(r.Out.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(r.Err.contains(QLatin1Char('\x1b'))); // no status line without a terminal

    const QString ini = QString::fromUtf8(ReadFile(Settings + QStringLiteral("/bw.ini")));
    // The saved file uses CRLF line ends and may begin with a BOM. The count is 2 because the gap
    // at index 2 has been closed.
    EXPECT_TRUE(ini.startsWith(QStringLiteral("\xFEFF") + "ZIPProjectsN=2\r\n") ||
                ini.startsWith(QStringLiteral("ZIPProjectsN=2\r\n")));
    EXPECT_TRUE(ini.contains(QStringLiteral("ZIPProjects[1].Version=1.0.10\r\n")));
    // The password is saved in a prefixed protected form in place of the plain text, which must
    // not appear anywhere in the file.
    EXPECT_TRUE(ini.contains(QStringLiteral("ZIPProjects[1].ZIPPassword=bwp1:")));
    EXPECT_FALSE(ini.contains(QStringLiteral("s3cret")));
    // The key is the user's and never lies beside the settings it protects, nor in the
    // application folder, which saving a password never makes.
    EXPECT_TRUE(QFileInfo::exists(DataHome(Home) + QStringLiteral("/Bundlewick/bw.key")));
    // Saving a password creates the key under XDG_DATA_HOME only; no folder is made under
    // XDG_CONFIG_HOME.
    EXPECT_FALSE(QFileInfo::exists(Home + QStringLiteral("/Bundlewick")));
    EXPECT_FALSE(QFileInfo::exists(Settings + QStringLiteral("/bw.key")));
    EXPECT_TRUE(ini.contains(QStringLiteral("ZIPProjects[2].ProjectName=Plain\r\n")));
    // After the save, the settings file is readable and writable by its owner only (0600),
    // whatever mode it was written with.
    struct stat st {
    };
    ASSERT_EQ(stat((Settings + QStringLiteral("/bw.ini")).toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The register lists archives in the order they were made: Docs first, then Plain, each with
    // its project name and file name.
    const QString reg = QString::fromUtf8(ReadFile(Settings + QStringLiteral("/ziplist.txt")));
    EXPECT_TRUE(reg.contains(QStringLiteral("ZIPList[1].ProjectName=Docs\r\n")));
    EXPECT_TRUE(reg.contains(QStringLiteral("ZIPList[1].FileName=Docs_1.0.10.zip\r\n")));
    EXPECT_TRUE(reg.contains(QStringLiteral("ZIPList[2].FileName=plain.zip\r\n")));

    // Checks by independent ZIP tools run only when PeerChecksWanted() says so, since those tools
    // may not be installed.
    if (PeerChecksWanted()) {
        // The encrypted archive: 7-Zip accepts the right password and refuses a wrong one,
        // and bsdtar extracts identical bytes.
        const QString archive = Out + QStringLiteral("/Docs_1.0.10.zip");
        // The password containing a space is passed as a single argument directly after -p, so 7zz
        // receives it whole.
        EXPECT_EQ(RunTool(QStringLiteral("7zz"),
                          {QStringLiteral("t"), QStringLiteral("-ps3cret pass"), archive}, {})
                      .ExitCode,
                  0);
        // A wrong password must fail the test, which shows that the entries really are encrypted.
        EXPECT_NE(RunTool(QStringLiteral("7zz"),
                          {QStringLiteral("t"), QStringLiteral("-pwrong"), archive}, {})
                      .ExitCode,
                  0);
        const QString extracted = Dir.path() + QStringLiteral("/x");
        QDir().mkpath(extracted);
        // bsdtar extracts with the passphrase; the extracted bytes must equal the source files,
        // and the excluded skip.tmp must be missing.
        const TResult tar =
            RunTool(QStringLiteral("bsdtar"),
                    {QStringLiteral("-x"), QStringLiteral("-f"), archive, QStringLiteral("-C"),
                     extracted, QStringLiteral("--passphrase"), QStringLiteral("s3cret pass")},
                    {});
        ASSERT_EQ(tar.ExitCode, 0) << tar.Err.toStdString();
        EXPECT_EQ(ReadFile(extracted + QStringLiteral("/sub/b.bin")),
                  ReadFile(Source + QStringLiteral("/sub/b.bin")));
        EXPECT_EQ(ReadFile(extracted + QStringLiteral("/a.txt")),
                  ReadFile(Source + QStringLiteral("/a.txt")));
        EXPECT_FALSE(QFileInfo::exists(extracted + QStringLiteral("/sub/skip.tmp")));
        // Plain has no password, so unzip can test it without any.
        EXPECT_EQ(RunTool(QStringLiteral("unzip"),
                          {QStringLiteral("-tq"), Out + QStringLiteral("/plain.zip")}, {})
                      .ExitCode,
                  0);
    }

    // A second run reads the protected password back and advances the version again.
    const TResult again = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                                QStringLiteral("Docs")});
    ASSERT_EQ(again.ExitCode, 0) << again.Out.toStdString();
    if (PeerChecksWanted()) {
        EXPECT_EQ(RunTool(QStringLiteral("7zz"),
                          {QStringLiteral("t"), QStringLiteral("-ps3cret pass"),
                           Out + QStringLiteral("/Docs_1.0.11.zip")},
                          {})
                      .ExitCode,
                  0);
    }
}

// Several runs at once on one settings file, each settling the version of a project of
// its own: afterwards every version bump and every register entry is there.
TEST_F(Cli, RunsAtTheSameTimeLoseNoVersionAndNoRegisterEntry)
{
    // Each wave starts one process per project at once, all sharing one settings file. Versions
    // start at 1.0.0, so wave w yields 1.0.w, and after 2 waves there are 6 × 2 = 12 register
    // entries and every version reads 1.0.2.
    const int Projects = 6, Waves = 2;
    QString ini = QStringLiteral("ZIPProjectsN=%1\nOutDir=%2\n").arg(Projects).arg(Out);
    for (int i = 1; i <= Projects; ++i)
        ini += QStringLiteral("ZIPProjects[%1].ProjectName=P%1\n"
                              "ZIPProjects[%1].Version=1.0.0\n"
                              "ZIPProjects[%1].VerAutoInc=1\n"
                              "ZIPProjects[%1].SourceFolder=%2\n"
                              "ZIPProjects[%1].SourceFilesN=1\n"
                              "ZIPProjects[%1].SourceFiles[1]=a.txt\n"
                              "ZIPProjects[%1].OutputFolder={OutDir}\n"
                              "ZIPProjects[%1].ZIPFileName=P%1_{Ver}.zip\n")
                   .arg(i)
                   .arg(Source);
    WriteFile(Settings + QStringLiteral("/bw.ini"), ini.toUtf8());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome(Home));
    // Each wave is waited for in full before the next starts, so the second wave reads what the
    // first wave saved.
    for (int wave = 0; wave < Waves; ++wave) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 1; i <= Projects; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(env);
            runs.back()->start(QStringLiteral(BW_CLI),
                               {QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                                QStringLiteral("P%1").arg(i)});
        }
        // ASSERT_TRUE ends the test at the first run that fails to finish within 120 s; exit codes
        // are only compared with EXPECT so that every run's output is reported.
        for (auto &run : runs) {
            ASSERT_TRUE(run->waitForFinished(120000));
            EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardOutput().toStdString()
                                          << run->readAllStandardError().toStdString();
        }
    }

    const QString saved = QString::fromUtf8(ReadFile(Settings + QStringLiteral("/bw.ini")));
    const QString reg = QString::fromUtf8(ReadFile(Settings + QStringLiteral("/ziplist.txt")));
    // ZIPListN must equal 12; a register entry lost to a racing save would leave a smaller count.
    EXPECT_TRUE(reg.contains(QStringLiteral("ZIPListN=%1\r\n").arg(Projects * Waves)))
        << reg.toStdString();
    for (int i = 1; i <= Projects; ++i) {
        // The project index is left out of the pattern because the saved order of projects is not
        // checked, only that every project is still there.
        EXPECT_TRUE(saved.contains(QStringLiteral("].ProjectName=P%1\r\n").arg(i)))
            << saved.toStdString();
        for (int wave = 1; wave <= Waves; ++wave)
            EXPECT_TRUE(
                reg.contains(QStringLiteral(".FileName=P%1_1.0.%2.zip\r\n").arg(i).arg(wave)))
                << "P" << i << " wave " << wave;
    }
    // Exactly 6 projects must read 1.0.2. A bump lost between concurrent saves would leave some
    // project at 1.0.1 and lower this count.
    EXPECT_EQ(saved.count(QStringLiteral(".Version=1.0.%1\r\n").arg(Waves)), Projects)
        << saved.toStdString();
    // The settings lock file must be removed once every run has ended.
    EXPECT_FALSE(QFileInfo::exists(Settings + QStringLiteral("/bw.ini.lock")));
}

// Settings that cannot be trusted stop the program before anything runs: a damaged
// file (here a count smaller than its numbered keys), a FIFO or a device. The error
// names the file, nothing is saved, and nothing blocks.
TEST_F(Cli, UntrustworthySettingsRunNothingAndSaveNothing)
{
    // Damage is made by lowering the count to 2 while keys for index 3 remain, a file the program
    // must reject as inconsistent.
    WriteSettings();
    QByteArray damaged = ReadFile(Settings + QStringLiteral("/bw.ini"));
    damaged.replace("ZIPProjectsN=3", "ZIPProjectsN=2");
    WriteFile(Dir.path() + QStringLiteral("/damaged/bw.ini"), damaged);
    QDir().mkpath(Dir.path() + QStringLiteral("/fifo"));
    // Opening a FIFO for reading waits until a writer appears, so a program that opened it plainly
    // would hang; the time bound below catches that.
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(Dir.path() + QStringLiteral("/fifo/bw.ini")).constData(), 0600),
        0);
    // Name labels the case in the trace, Location holds the arguments choosing the settings
    // (-settingsdir takes a folder, -config a file), and Named is the path the error must mention.
    struct Row {
        const char *Name;
        QStringList Location;
        QString Named;
    } rows[] = {
        {"damaged",
         {QStringLiteral("-settingsdir"), Dir.path() + QStringLiteral("/damaged")},
         Dir.path() + QStringLiteral("/damaged/bw.ini")},
        {"FIFO",
         {QStringLiteral("-settingsdir"), Dir.path() + QStringLiteral("/fifo")},
         Dir.path() + QStringLiteral("/fifo/bw.ini")},
        {"device",
         {QStringLiteral("-config"), QStringLiteral("/dev/zero")},
         QStringLiteral("/dev/zero")},
    };
    // /dev/zero never reaches end of file, so a program reading it to the end would never stop;
    // each case must still finish quickly with exit code 1.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        QElapsedTimer clock;
        clock.start();
        const TResult r =
            Cli_(row.Location + QStringList{QStringLiteral("-start"), QStringLiteral("Plain")});
        // 20 s is well below RunTool's 120 s timeout, so a hang shows up as a failure here, not as
        // a timeout with exit code -1.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains(row.Named)) << r.Err.toStdString();
        // No archive entry may be stored in any case: the settings are rejected before any project
        // runs.
        EXPECT_FALSE(r.Out.contains(QStringLiteral("ZIP: ")));
    }
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/plain.zip")));
    // The damaged file must be unchanged byte for byte, and no register may appear beside it.
    EXPECT_EQ(ReadFile(Dir.path() + QStringLiteral("/damaged/bw.ini")), damaged);
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/damaged/ziplist.txt")));
}

// The test after writing, end to end: asked for by one project, it is logged for that
// project's archive alone, and the other project's saved keys do not gain it.
TEST_F(Cli, TheProjectThatAsksForATestIsTestedAndTheOtherIsNot)
{
    // TestArchive is added to Docs only; Plain is left without the key.
    WriteSettings(QStringLiteral("ZIPProjects[1].TestArchive=1\n"));
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Docs,Plain")});
    ASSERT_EQ(r.ExitCode, 0) << r.Out.toStdString() << r.Err.toStdString();
    // Exactly one test line may appear. "2 entries" counts a.txt and sub/b.bin, since skip.tmp is
    // excluded.
    EXPECT_EQ(r.Out.count(QStringLiteral("Tested: ")), 1) << r.Out.toStdString();
    EXPECT_TRUE(
        r.Out.contains(QStringLiteral("\nTested: %1/Docs_1.0.10.zip (2 entries OK)\n").arg(Out)))
        << r.Out.toStdString();
    const QString ini = QString::fromUtf8(ReadFile(Settings + QStringLiteral("/bw.ini")));
    // The saved file has the key once, for Docs; the save must not write a default TestArchive
    // value for Plain.
    EXPECT_EQ(ini.count(QStringLiteral("TestArchive")), 1) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("ZIPProjects[1].TestArchive=1\r\n")));
}

// The named project that exists still runs and makes its archive, while the missing one turns the
// exit code into 1.
TEST_F(Cli, MissingProjectFailsWithExitCodeOne)
{
    WriteSettings();
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Plain,Nope")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Project \"Nope\" not found.\n")));
    // The output ends as the window's log and status line do.
    EXPECT_TRUE(r.Out.endsWith(
        QStringLiteral("\nCompleted with failures: 1 of 2 projects failed (Nope).\n")))
        << r.Out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/plain.zip")));
}

// A file at the archive path that is not an archive must make the run fail with exit code 1,
// naming the path, and must keep its bytes.
TEST_F(Cli, NonArchiveAtTheTargetIsLeftAlone)
{
    WriteSettings();
    WriteFile(Out + QStringLiteral("/plain.zip"), "my notes, not an archive");
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Plain")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.contains(Out + QStringLiteral("/plain.zip"))) << r.Out.toStdString();
    EXPECT_EQ(ReadFile(Out + QStringLiteral("/plain.zip")), QByteArray("my notes, not an archive"));
}

// An archive inside another file (a made-up outer format: a header before it, other
// bytes after it) is not updated, so the outer file never loses its rest; zero padding
// after an archive is dropped, and the log says so.
TEST_F(Cli, BytesAfterAnArchiveAreNeverDroppedSilently)
{
    // The first run makes a real plain.zip, which is then wrapped in foreign bytes.
    WriteSettings();
    const QStringList args = {QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                              QStringLiteral("Plain")};
    ASSERT_EQ(Cli_(args).ExitCode, 0);
    const QString archive = Out + QStringLiteral("/plain.zip");
    const QByteArray zip = ReadFile(archive);

    // The string is 23 characters plus an explicit zero byte, so it is 24 bytes long; repeated 5
    // times it gives the 120 trailing bytes the message must report. It holds non-zero bytes, so
    // it cannot pass for padding.
    const QByteArray tail = QByteArray("\x01tail of the outer file\0", 24).repeated(5);
    // 72 bytes of header go before the archive, so the archive begins at an offset inside the
    // outer file.
    const QByteArray outer = QByteArray("OUTER\x01").repeated(12) + zip + tail;
    WriteFile(archive, outer);
    const TResult refused = Cli_(args);
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_TRUE(refused.Out.contains(
        QStringLiteral("Cannot update \"%1\": %2 bytes follow the end of the archive.")
            .arg(archive)
            .arg(tail.size())))
        << refused.Out.toStdString();
    // The refused update must leave the outer file byte for byte as it was.
    EXPECT_EQ(ReadFile(archive), outer);

    // Trailing bytes that are all zero are treated differently: the update goes ahead, and the log
    // reports the 1000 bytes it dropped.
    WriteFile(archive, zip + QByteArray(1000, '\0'));
    const TResult padded = Cli_(args);
    EXPECT_EQ(padded.ExitCode, 0) << padded.Out.toStdString();
    EXPECT_TRUE(padded.Out.contains(
        QStringLiteral("Dropped: 1000 zero bytes of padding after the end of %1").arg(archive)))
        << padded.Out.toStdString();
    // The rewritten archive must not carry the zero padding forward.
    EXPECT_FALSE(ReadFile(archive).endsWith(QByteArray(100, '\0')));
    EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}, {}).ExitCode, 0);
}

TEST_F(Cli, StopSignalSavesWhatWasStoredAndExitsOne)
{
    // Enough incompressible data that the run is still storing when the signal comes.
    QByteArray block(1 << 20, '\0');
    // Fills 1 MiB with a fixed byte pattern computed from the index, so the source data is the
    // same on every run; 200 copies give 200 MiB to store.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((quint32(i) * 7919u + (quint32(i) >> 9) * 104729u) & 0xffu);
    for (int i = 0; i < 200; ++i)
        WriteFile(Source + QStringLiteral("/big/f%1.bin").arg(i, 3, 10, QLatin1Char('0')), block);
    // The Big project fills the gap at index 2 in the settings.
    WriteSettings(QStringLiteral("ZIPProjects[2].ProjectName=Big\n"
                                 "ZIPProjects[2].SourceFolder=%1/big\n"
                                 "ZIPProjects[2].SourceFilesN=1\n"
                                 "ZIPProjects[2].SourceFiles[1]=*.bin\n"
                                 "ZIPProjects[2].OutputFolder={OutDir}\n"
                                 "ZIPProjects[2].ZIPFileName=big.zip\n")
                      .arg(Source));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome(Home));
    p.setProcessEnvironment(env);
    // Big comes first, so the stop arrives while Big is storing and Plain never starts.
    p.start(QStringLiteral(BW_CLI), {QStringLiteral("-settingsdir"), Settings,
                                     QStringLiteral("-start"), QStringLiteral("Big,Plain")});
    QByteArray out;
    // The first "ZIP: " line shows that storing has begun, which is when the signal is sent.
    while (!out.contains("ZIP: ") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ZIP: "));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    out += p.readAllStandardOutput();
    // A stop ends with exit code 1, a message on stderr, and a log whose last line is "Stopped.".
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("stopped"));
    EXPECT_TRUE(out.endsWith("Stopped.\n"));
    // The archive holds what was stored before the stop, and tests clean.
    ASSERT_TRUE(QFileInfo::exists(Out + QStringLiteral("/big.zip")));
    if (PeerChecksWanted()) {
        EXPECT_EQ(RunTool(QStringLiteral("unzip"),
                          {QStringLiteral("-tq"), Out + QStringLiteral("/big.zip")}, {})
                      .ExitCode,
                  0);
    }
    // Fewer than 200 stored lines show the run was cut short, not finished before the signal
    // landed.
    EXPECT_LT(QString::fromUtf8(out).count(QStringLiteral("ZIP: ")), 200);
}

TEST_F(Cli, MissingSettingsFolderIsAnError)
{
    // The missing folder must be reported on stderr with exit code 1, and the run must not create
    // it.
    const QString missing = Dir.path() + QStringLiteral("/no/such/folder");
    const TResult r = Cli_({QStringLiteral("-settingsdir"), missing, QStringLiteral("-start"),
                            QStringLiteral("Docs")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(missing)) << r.Err.toStdString();
    EXPECT_FALSE(QDir(missing).exists());
}

TEST_F(Cli, UsageHelpAndVersion)
{
    // With no arguments, the usage is printed with exit code 0 and shows the default settings path
    // under XDG_CONFIG_HOME.
    const TResult none = Cli_({});
    EXPECT_EQ(none.ExitCode, 0);
    EXPECT_TRUE(none.Out.contains(QStringLiteral("-start")));
    EXPECT_TRUE(none.Out.contains(Home + QStringLiteral("/Bundlewick/bw.ini")))
        << none.Out.toStdString();

    EXPECT_EQ(Cli_({QStringLiteral("--help")}).ExitCode, 0);
    // Showing the usage makes nothing, so that a later first start still seeds.
    EXPECT_FALSE(QFileInfo::exists(Home)) << "the usage made the per-user folder";
    const TResult version = Cli_({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    // The version output must contain the version string the program reports.
    EXPECT_TRUE(version.Out.contains(QStringLiteral("1.34")));

    // -start with no value is a command-line error: exit code 2, with the message on stderr. Exit
    // code 1 is kept for failed runs.
    const TResult bad = Cli_({QStringLiteral("-start")});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_FALSE(bad.Err.isEmpty());
}

// Several runs at once add to one archive: each waits for the archive while another
// holds it (and says so), and afterwards every entry of every run is there and the
// archive passes the peers.
TEST_F(Cli, RunsAtTheSameTimeAddingToOneArchiveLoseNothing)
{
    // Four runs, each with a settings folder of its own, all write to shared.zip in Out, each
    // adding 12 entries of its own, 48 in total.
    constexpr int Runs = 4, FilesPerRun = 12;
    const QString shared = Out + QStringLiteral("/shared.zip");
    QStringList expected;
    std::vector<std::unique_ptr<QProcess>> runs;
    QDir().mkpath(Out);
    // The test holds the archive first, so that every run surely meets a held archive.
    QLockFile held(Out + QStringLiteral("/.shared.zip.lock"));
    // A timeout of 0 makes tryLock give up at once if the lock cannot be taken.
    ASSERT_TRUE(held.tryLock(0));
    for (int k = 0; k < Runs; ++k) {
        for (int j = 0; j < FilesPerRun; ++j) {
            const QString entry = QStringLiteral("p%1/f%2.txt").arg(k).arg(j);
            WriteFile(Source + QLatin1Char('/') + entry,
                      QByteArray("run %1 file %2\n").repeated(5000));
            expected << entry;
        }
        const QString cfg = Dir.path() + QStringLiteral("/cfg%1").arg(k);
        WriteFile(cfg + QStringLiteral("/bw.ini"),
                  QStringLiteral("ZIPProjectsN=1\n"
                                 "ZIPProjects[1].ProjectName=P\n"
                                 "ZIPProjects[1].SourceFolder=%1\n"
                                 "ZIPProjects[1].SourceFilesN=1\n"
                                 "ZIPProjects[1].SourceFiles[1]=p%2/*.txt\n"
                                 "ZIPProjects[1].OutputFolder={OutDir}\n"
                                 "ZIPProjects[1].ZIPFileName=shared.zip\n"
                                 "OutDir=%3\n")
                      .arg(Source)
                      .arg(k)
                      .arg(Out)
                      .toUtf8());
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home);
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(BW_CLI), {QStringLiteral("-settingsdir"), cfg,
                                          QStringLiteral("-start"), QStringLiteral("P")});
        runs.push_back(std::move(p));
    }
    // Holds each run's stdout as it arrives, so the waiting message can be found before the lock
    // is released.
    std::vector<QByteArray> out(Runs);
    const auto allWaiting = [&] {
        return std::all_of(out.begin(), out.end(),
                           [](const QByteArray &o) { return o.contains("Waiting for "); });
    };
    // Polls each run for up to 100 ms per round and stops as soon as every run has printed a
    // waiting line. The worst case is 600 × 4 × 100 ms, about 240 s.
    for (int round = 0; round < 600 && !allWaiting(); ++round)
        for (int k = 0; k < Runs; ++k) {
            runs[size_t(k)]->waitForReadyRead(100);
            out[size_t(k)] += runs[size_t(k)]->readAllStandardOutput();
        }
    EXPECT_TRUE(allWaiting());
    // Once released, the runs take the archive one after another, each adding to what the previous
    // one saved.
    held.unlock();
    for (int k = 0; k < Runs; ++k) {
        QProcess &p = *runs[size_t(k)];
        ASSERT_TRUE(p.waitForFinished(120000));
        out[size_t(k)] += p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 0)
            << out[size_t(k)].toStdString() << p.readAllStandardError().toStdString();
        // Each waited first for the test, which names itself as the holder.
        EXPECT_TRUE(out[size_t(k)].contains(
            QStringLiteral("Waiting for %1: another run is using it (process %2 on %3)...")
                .arg(shared)
                .arg(QCoreApplication::applicationPid())
                .arg(QSysInfo::machineHostName())
                .toUtf8()));
    }

    // The archive is read with the test's in-memory ZIP reader. Names are compared after sorting,
    // since the order in which the runs got the archive varies.
    TZipFile zip;
    zip.LoadFromFile(shared);
    QStringList names;
    for (int i = 0; i < zip.Count(); ++i)
        names << QString::fromUtf8(zip.GetName(i));
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    if (PeerChecksWanted()) {
        EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), shared}, {}).ExitCode,
                  0);
        EXPECT_EQ(RunTool(QStringLiteral("7zz"), {QStringLiteral("t"), shared}, {}).ExitCode, 0);
        EXPECT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), shared}, {}).ExitCode,
                  0);
        // Python's testzip returns None when every entry's checksum matches, and the script turns
        // that into exit status 0.
        EXPECT_EQ(
            RunTool(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sys, zipfile; "
                                    "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"),
                     shared},
                    {})
                .ExitCode,
            0);
    }
    // The last run to finish must have removed the archive's lock file.
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/.shared.zip.lock")));
}

// A key file that other users may read is no secret: the run warns, naming it, and
// makes it readable by its owner only; the password it protects still opens.
TEST_F(Cli, AKeyFileReadableByOthersIsMadePrivateWithAWarning)
{
    WriteSettings();
    const QString key = DataHome(Home) + QStringLiteral("/Bundlewick/bw.key");
    // The test supplies its own 32-byte key with mode 0644, which other users could read.
    WriteFile(key, QByteArray(32, '\x5a'));
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0644), 0);
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Docs")});
    ASSERT_EQ(r.ExitCode, 0) << r.Out.toStdString() << r.Err.toStdString();
    // The warning names the key path exactly once and is printed on stderr.
    EXPECT_EQ(r.Err.count(key), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("warning"))) << r.Err.toStdString();
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the mode may change: the key's bytes stay, so a password saved with this key still
    // opens.
    EXPECT_EQ(ReadFile(key), QByteArray(32, '\x5a'));
    // The second run decrypts the password saved by the first with the same, now private, key.
    EXPECT_EQ(Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                    QStringLiteral("Docs")})
                  .ExitCode,
              0);
}

// A run that waits for an archive another run holds names that run's process and host,
// and still answers a stop signal: it ends with exit code 1 and makes nothing.
TEST_F(Cli, AWaitForAHeldArchiveNamesItsHolderAndAnswersStop)
{
    WriteSettings();
    QDir().mkpath(Out);
    // The test takes the lock named after plain.zip before the run starts, so the run is certain
    // to wait.
    QLockFile held(Out + QStringLiteral("/.plain.zip.lock"));
    ASSERT_TRUE(held.tryLock(0));
    const std::unique_ptr<QProcess> run =
        StartCli({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                  QStringLiteral("Plain")});
    // ")...\n" ends the waiting line, so reading stops once the run is known to be waiting.
    const QByteArray log = ReadUntil(*run, ")...\n");
    EXPECT_TRUE(
        log.contains(QStringLiteral("Waiting for %1/plain.zip: another run is using it (process "
                                    "%2 on %3)...\n")
                         .arg(Out)
                         .arg(QCoreApplication::applicationPid())
                         .arg(QSysInfo::machineHostName())
                         .toUtf8()))
        << log.toStdString();
    ::kill(pid_t(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(60000));
    EXPECT_EQ(run->exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/plain.zip")));
}

// A kill -9 while a run deletes its added files (an OOM kill, a CI time-out) loses
// nothing: the new version and the register entry are saved before the first file goes,
// so the next run makes an archive of its own rather than replacing the one that holds
// the files already deleted. The kill lands at a random point of the removal: the test
// stops reading after a random "Removing" line, and the program soon waits on its full
// output pipe, a little further on.
TEST_F(Cli, AKillWhileRemovingAddedFilesLosesNothing)
{
    // A new seed each time, reported in the trace, so a failing round can be repeated with the
    // same kill point.
    constexpr int Files = 1500, Rounds = 3;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 0; round < Rounds; ++round) {
        const QString base = Dir.path() + QStringLiteral("/round%1").arg(round);
        const QString cfg = base + QStringLiteral("/cfg"), out = base + QStringLiteral("/out");
        // Long paths make long log lines, so the pipe fills long before the removal ends.
        const QString src = base + QLatin1Char('/') + QString(120, QLatin1Char('s'));
        QHash<QString, QByteArray> originals;
        for (int i = 0; i < Files; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
            // Each file's content is distinct, so an entry holding the wrong file's bytes counts
            // as lost.
            originals.insert(name, QByteArray("file ") + QByteArray::number(i));
            WriteFile(src + QLatin1Char('/') + name, originals[name]);
        }
        // Overwrite and DeleteAddedFiles are both on: after storing, the run removes its source
        // files, which is the stage the kill interrupts.
        WriteFile(cfg + QStringLiteral("/bw.ini"),
                  QStringLiteral("ZIPProjectsN=1\n"
                                 "ZIPProjects[1].ProjectName=Del\n"
                                 "ZIPProjects[1].Version=1\n"
                                 "ZIPProjects[1].VerAutoInc=1\n"
                                 "ZIPProjects[1].SourceFolder=%1\n"
                                 "ZIPProjects[1].SourceFilesN=1\n"
                                 "ZIPProjects[1].SourceFiles[1]=*.txt\n"
                                 "ZIPProjects[1].OutputFolder={OutDir}\n"
                                 "ZIPProjects[1].ZIPFileName=Del_{Ver}.zip\n"
                                 "ZIPProjects[1].Overwrite=1\n"
                                 "ZIPProjects[1].DeleteAddedFiles=1\n"
                                 "OutDir=%2\n")
                      .arg(src, out)
                      .toUtf8());
        const QStringList args{QStringLiteral("-settingsdir"), cfg, QStringLiteral("-start"),
                               QStringLiteral("Del")};
        // bounded(750) gives 0 to 749, so the kill follows between 1 and 750 "Removing" lines,
        // within the first half of the files.
        const int killAfter = 1 + int(random.bounded(Files / 2));
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", round " << round
                                        << ", killed after Removing line " << killAfter);
        const std::unique_ptr<QProcess> first = StartCli(args);
        const QByteArray log = ReadUntil(*first, "Removing ", killAfter);
        ASSERT_GE(log.count("Removing "), killAfter) << log.right(2000).toStdString();
        // QProcess::kill sends SIGKILL on Unix, so the program gets no chance to clean up.
        first->kill();
        ASSERT_TRUE(first->waitForFinished(60000));

        // The follow-up run waits to the end and must succeed even on the state the killed run
        // left behind.
        const TResult second = RunTool(QStringLiteral(BW_CLI), args, Home, Dir.path());
        ASSERT_EQ(second.ExitCode, 0) << second.Out.right(2000).toStdString();

        // Every file is on disk or in an archive, with its bytes, and every archive is
        // registered once.
        QHash<QString, QByteArray> archived;
        const QString reg = QString::fromUtf8(ReadFile(cfg + QStringLiteral("/ziplist.txt")));
        // Every archive in the output folder is read, and each must be registered exactly once.
        for (const QString &archive : QDir(out).entryList({QStringLiteral("*.zip")}, QDir::Files)) {
            TZipFile zip;
            zip.LoadFromFile(out + QLatin1Char('/') + archive);
            for (int i = 0; i < zip.Count(); ++i)
                archived.insert(QString::fromUtf8(zip.GetName(i)), zip.GetUncompressed(i));
            EXPECT_EQ(reg.count(QStringLiteral(".FileName=%1\r\n").arg(archive)), 1)
                << archive.toStdString();
        }
        QStringList lost;
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            const QString path = src + QLatin1Char('/') + it.key();
            // A file counts as kept if it is still on disk with its bytes, or else if an archive
            // holds it with those bytes. For a name in no archive, value() returns an empty array,
            // which never equals "file N", so it is counted as lost.
            if ((QFileInfo::exists(path) ? ReadFile(path) : archived.value(it.key())) != it.value())
                lost << it.key();
        }
        lost.sort();
        // Only the first five lost names are printed, to keep the failure message short.
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " files lost, first "
                                    << lost.mid(0, 5).join(QLatin1Char(' ')).toStdString();
    }
}

// Runs of one project started at the same moment each settle a version of their own:
// none makes another's archive name, so none replaces another's archive, and the
// register lists each archive once. The test holds the settings file's lock until every
// run has read the settings and begun its project, so all of them meet at the version.
TEST_F(Cli, RunsOfOneProjectAtOnceSettleVersionsOfTheirOwn)
{
    // Four runs of one project with Overwrite on: if two runs settled on the same version, the
    // later run's archive would replace the earlier one's.
    constexpr int Runs = 4;
    WriteFile(Settings + QStringLiteral("/bw.ini"),
              QStringLiteral("ZIPProjectsN=1\n"
                             "ZIPProjects[1].ProjectName=P\n"
                             "ZIPProjects[1].Version=1.0.0\n"
                             "ZIPProjects[1].VerAutoInc=1\n"
                             "ZIPProjects[1].SourceFolder=%1\n"
                             "ZIPProjects[1].SourceFilesN=1\n"
                             "ZIPProjects[1].SourceFiles[1]=a.txt\n"
                             "ZIPProjects[1].OutputFolder={OutDir}\n"
                             "ZIPProjects[1].ZIPFileName=P_{Ver}.zip\n"
                             "ZIPProjects[1].Overwrite=1\n"
                             "OutDir=%2\n")
                  .arg(Source, Out)
                  .toUtf8());
    // Holding the settings lock keeps all four runs from settling a version until each has begun
    // its project.
    QLockFile held(Settings + QStringLiteral("/bw.ini.lock"));
    ASSERT_TRUE(held.tryLock(0));
    std::vector<std::unique_ptr<QProcess>> runs;
    std::vector<QByteArray> logs;
    for (int k = 0; k < Runs; ++k)
        runs.push_back(StartCli({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                                 QStringLiteral("P")}));
    // Every run prints its project line before it waits, so once all have printed, all are waiting
    // at the version.
    for (auto &run : runs)
        logs.push_back(ReadUntil(*run, "Project \"P\"..."));
    held.unlock();
    for (int k = 0; k < Runs; ++k) {
        ASSERT_TRUE(runs[size_t(k)]->waitForFinished(120000));
        EXPECT_EQ(runs[size_t(k)]->exitCode(), 0)
            << (logs[size_t(k)] + runs[size_t(k)]->readAllStandardOutput()).toStdString();
    }

    const QString reg = QString::fromUtf8(ReadFile(Settings + QStringLiteral("/ziplist.txt")));
    // Versions 1.0.1 to 1.0.4 must each have their own archive and exactly one register entry.
    for (int v = 1; v <= Runs; ++v) {
        const QString archive = QStringLiteral("P_1.0.%1.zip").arg(v);
        EXPECT_TRUE(QFileInfo::exists(Out + QLatin1Char('/') + archive)) << archive.toStdString();
        EXPECT_EQ(reg.count(QStringLiteral(".FileName=%1\r\n").arg(archive)), 1)
            << reg.toStdString();
    }
    // The saved version must be 1.0.4, the last of the four bumps.
    EXPECT_TRUE(ReadFile(Settings + QStringLiteral("/bw.ini"))
                    .contains(QStringLiteral(".Version=1.0.%1\r\n").arg(Runs).toUtf8()));
}

// The output folder's disk is full: the run fails with exit code 1 naming the archive
// and the reason, the old archive stays, no source is deleted, nothing is registered.
TEST_F(Cli, FullDiskFailsWithExitOneAndLosesNothing)
{
    // The test is skipped when the small disk cannot be mounted, and the skip reason is reported.
    TSmallDisk disk(512 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    // Out is set to the small disk before the settings are written, so {OutDir} points at it.
    Out = disk.Path();
    // With DeleteAddedFiles on for Plain, a successful run would remove a.txt; the failed run must
    // keep it.
    WriteSettings(QStringLiteral("ZIPProjects[3].DeleteAddedFiles=1\n"));
    const QString archive = Out + QStringLiteral("/plain.zip");
    // The fixture file is placed at the target as the existing archive that the run would update.
    WriteFile(archive, ReadFile(QStringLiteral(BW_FIXTURES "/zip/preamble-with-end-records.bin")));
    const QByteArray old = ReadFile(archive);
    // Leaves only one block free, which is too little for the new archive.
    ASSERT_TRUE(disk.LeaveFree(disk.BlockSize()));
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Plain")});
    EXPECT_EQ(r.ExitCode, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(archive)) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("No space left on device"))) << r.Out.toStdString();
    // The existing archive must stay byte for byte, the source must remain, and plain.zip must not
    // be registered.
    EXPECT_EQ(ReadFile(archive), old);
    EXPECT_TRUE(QFileInfo::exists(Source + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QString::fromUtf8(ReadFile(Settings + QStringLiteral("/ziplist.txt")))
                     .contains(QStringLiteral("plain.zip")));
}

// The settings folder's disk is full when the run saves: the run fails with exit code 1
// naming the settings file and the reason, and the settings file stays as it was.
TEST_F(Cli, FullDiskForTheSettingsFailsWithExitOneAndKeepsThem)
{
    // The settings are placed on their own small disk, so the save is what fails, not the archive.
    TSmallDisk disk(256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    // Settings is changed before WriteSettings, so bw.ini is written on the small disk.
    Settings = disk.Path();
    WriteSettings();
    const QString ini = Settings + QStringLiteral("/bw.ini");
    const QByteArray old = ReadFile(ini);
    // Room for the lock file only.
    ASSERT_TRUE(disk.LeaveFree(disk.BlockSize()));
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-start"),
                            QStringLiteral("Plain")});
    EXPECT_EQ(r.ExitCode, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(ini)) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("No space left on device"))) << r.Err.toStdString();
    // The settings file must hold its old bytes after the failed save.
    EXPECT_EQ(ReadFile(ini), old);
    // No temporary file, lock file or register left behind.
    EXPECT_EQ(QDir(Settings).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral(".filler"), QStringLiteral("bw.ini")}));
}

} // namespace

namespace
{

// The option is given in upper case here and in lower case elsewhere, so option names are matched
// without regard to case.
TEST_F(Cli, PreviewListsTheEntriesAndWritesNothing)
{
    WriteSettings();
    const QByteArray settingsBefore = ReadFile(Settings + QStringLiteral("/bw.ini"));
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-PREVIEW"),
                            QStringLiteral("Docs")});
    ASSERT_EQ(r.ExitCode, 0) << r.Out.toStdString() << r.Err.toStdString();
    // The version a run would give, not bumped in the file.
    EXPECT_TRUE(
        r.Out.contains(QStringLiteral("Preview of \"Docs\", version 1.0.10; nothing was written.")))
        << r.Out.toStdString();
    // The preview shows the archive path with the version a real run would use.
    EXPECT_TRUE(r.Out.contains(Out + QStringLiteral("/Docs_1.0.10.zip\n")));
    // Each entry is listed with its name, source path and size; a.txt is 6000 bytes, as SetUp
    // writes it.
    EXPECT_TRUE(r.Out.contains(QStringLiteral("  a.txt <= ") + Source +
                               QStringLiteral("/a.txt (6000 bytes)")));
    EXPECT_TRUE(r.Out.contains(QStringLiteral("  sub/b.bin <= ")));
    EXPECT_FALSE(r.Out.contains(QStringLiteral("skip.tmp <=")));
    // The summary counts entries and archives and reports the one excluded file.
    EXPECT_TRUE(r.Out.contains(QStringLiteral("2 entries in 1 archive(s), 1 excluded.")));
    // Preview creates no output folder, writes no settings or register, and makes no per-user
    // folder.
    EXPECT_FALSE(QFileInfo::exists(Out));
    EXPECT_EQ(ReadFile(Settings + QStringLiteral("/bw.ini")), settingsBefore);
    EXPECT_FALSE(QFileInfo::exists(Settings + QStringLiteral("/ziplist.txt")));
    EXPECT_FALSE(QFileInfo::exists(Home)) << "the per-user folder was made";
}

// -list prints every project in the stored order, as scripts read it, and writes nothing;
// a settings file that is missing or cannot be read fails.
TEST_F(Cli, ListPrintsEveryProjectAndWritesNothing)
{
    // Adds a group and a checked flag to Docs, and fills the gap at index 2 with a name containing
    // a tab.
    WriteSettings(QStringLiteral("ZIPProjects[1].GroupName=Work\n"
                                 "ZIPProjects[1].Checked=1\n"
                                 "ZIPProjects[2].ProjectName=Tab\tName\n"));
    const QByteArray settingsBefore = ReadFile(Settings + QStringLiteral("/bw.ini"));
    const TResult r = Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-LIST")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // One line per project in index order: name, group, then "checked" or "-", separated by tabs.
    // A tab inside a name is written as backslash-t so each row keeps three fields.
    EXPECT_EQ(r.Out, QStringLiteral("Docs\tWork\tchecked\n"
                                    "Tab\\tName\t\t-\n"
                                    "Plain\t\t-\n"));
    EXPECT_EQ(ReadFile(Settings + QStringLiteral("/bw.ini")), settingsBefore);
    EXPECT_FALSE(QFileInfo::exists(Settings + QStringLiteral("/ziplist.txt")));
    EXPECT_FALSE(QFileInfo::exists(Home)) << "the per-user folder was made";

    // A -config file that does not exist fails with exit code 1, a message on stderr, and nothing
    // on stdout.
    const TResult missing = Cli_({QStringLiteral("-config"), Settings + QStringLiteral("/none.ini"),
                                  QStringLiteral("-list")});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("there is no settings file")))
        << missing.Err.toStdString();
    EXPECT_TRUE(missing.Out.isEmpty());

    // A count that is not a number makes the file damaged; -list then fails with exit code 1 and
    // prints nothing.
    WriteFile(Settings + QStringLiteral("/bw.ini"), "ZIPProjectsN=x\n");
    const TResult damaged =
        Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-list")});
    EXPECT_EQ(damaged.ExitCode, 1);
    EXPECT_TRUE(damaged.Out.isEmpty());
}

TEST_F(Cli, PreviewOfAMissingProjectOrNoNameFails)
{
    WriteSettings();
    const TResult missing = Cli_({QStringLiteral("-settingsdir"), Settings,
                                  QStringLiteral("-preview"), QStringLiteral("Nope")});
    // An unknown project name is a run failure (exit code 1) with the name on stderr; -preview
    // with no name at all is a command-line error (exit code 2).
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("there is no project \"Nope\"")));
    const TResult none =
        Cli_({QStringLiteral("-settingsdir"), Settings, QStringLiteral("-preview")});
    EXPECT_EQ(none.ExitCode, 2);
}

} // namespace
