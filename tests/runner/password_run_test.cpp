// Runs of projects with a password: every entry encrypted and readable with it, and no
// archive at all when the stored password cannot be opened.
#include "records/zip_project.h"
#include "runner/run_error.h"
#include "settings/hashed_string_list.h"
#include "settings/secret_store.h"
#include "support/expect_error.h"
#include "support/peer_checks.h"
#include "support/project_run_fixture.h"
#include "support/zip_memory_archive.h"
#include "zip/zip_test_support.h"

#include <gtest/gtest.h>

namespace
{

using namespace ZipTest;

class PasswordRun : public TProjectRunTest
{
  protected:
    PasswordRun()
    {
        WriteSources({"a.txt", "sub/b.txt", "empty.txt"});
        WriteFile(Base + QStringLiteral("/sub/big.bin"), RandomBytes(300000, 3));
        WriteFile(Base + QStringLiteral("/empty.txt"), QByteArray());
        SecretStore::SetKeyFile(Path(QStringLiteral("bw.key")));
    }
    ~PasswordRun() override { SecretStore::SetKeyFile(QString()); }

    // A listed project read from a settings line whose stored password cannot be opened
    // with this user's key, as after moving the settings to another account.
    TZIPProject &AddLockedProject(const QString &Name)
    {
        TVHashedStringList List;
        List.Add(QStringLiteral("X.ProjectName=") + Name);
        List.Add(QStringLiteral("X.ZIPPassword=bwp1:%%%not base64%%%"));
        auto P = std::make_unique<TZIPProject>();
        EXPECT_TRUE(P->LoadFromList(List, QStringLiteral("X.")));
        EXPECT_TRUE(P->PasswordUnavailable());
        P->SetSourceFolder(Base);
        P->SetOutputFolder(QStringLiteral("{OutDir}"));
        P->SetZIPFileName(Name + QStringLiteral(".zip"));
        AddSourceLine(*P, {QStringLiteral("*"), true});
        TZIPProject &Ref = *P;
        Projects.AddProject(std::move(P));
        return Ref;
    }
};

TEST_F(PasswordRun, EveryEntryIsAesAndDecryptsToItsSourceFile)
{
    TZIPProject &P = AddProject(QStringLiteral("Sealed"), {"*", true});
    P.SetZIPPassword(QStringLiteral("s3cret pässword"));
    ASSERT_TRUE(Run(P));

    const QString Archive = ArchiveOf(QStringLiteral("Sealed"));
    TZipFile Zip;
    Zip.LoadFromFile(Archive);
    ASSERT_EQ(Entries(Archive),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("empty.txt"),
                           QStringLiteral("sub/b.txt"), QStringLiteral("sub/big.bin")}));
    const QByteArray Password = QStringLiteral("s3cret pässword").toUtf8();
    for (int I = 0; I < Zip.Count(); ++I) {
        const QString Name = QString::fromUtf8(Zip.GetName(I));
        SCOPED_TRACE(Name.toStdString());
        for (const TCommonFileHeader *H : {&Zip.Files[size_t(I)].CommonFileHeader,
                                           &Zip.CentralDirectory[size_t(I)].CommonFileHeader}) {
            EXPECT_EQ(H->CompressionMethod, 99);
            EXPECT_EQ(H->GeneralPurposeBitFlag & 1, 1) << "the encrypted flag";
        }
        EXPECT_EQ(AesContent(Zip, I, Password), ReadFile(Base + QLatin1Char('/') + Name));
        EXPECT_EQ(AesContent(Zip, I, "wrong"), std::nullopt);
    }

    if (!PeerChecksWanted())
        return;
    EXPECT_EQ(
        ZipTest::RunTool(QStringLiteral("7zz"), {QStringLiteral("t"), "-ps3cret pässword", Archive})
            .ExitCode,
        0);
    EXPECT_NE(ZipTest::RunTool(QStringLiteral("7zz"),
                               {QStringLiteral("t"), QStringLiteral("-pwrong"), Archive})
                  .ExitCode,
              0);
}

// A password that cannot be opened must never turn into an archive without one: the
// run fails naming the project, makes no archive, and adds nothing to an old one.
TEST_F(PasswordRun, StoredPasswordThatCannotBeOpenedRefusesTheRun)
{
    TZIPProject &Locked = AddLockedProject(QStringLiteral("Locked"));
    const QString Message = ErrorMessage<ERunError>([&] { Run(Locked); });
    EXPECT_TRUE(Message.contains(QStringLiteral("\"Locked\""))) << Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ArchiveOf(QStringLiteral("Locked"))));
    EXPECT_EQ(Register.Count(), 0);

    const QByteArray Old = "an archive from an earlier run";
    WriteFile(ArchiveOf(QStringLiteral("Locked")), Old);
    Locked.SetDeleteAddedFiles(true);
    EXPECT_THROW(Run(Locked), ERunError);
    EXPECT_EQ(ReadFile(ArchiveOf(QStringLiteral("Locked"))), Old);
    EXPECT_TRUE(QFileInfo::exists(Base + QStringLiteral("/a.txt"))) << "no source deleted";

    // In a command-line run the failure is logged by name and the next project still runs.
    AddProject(QStringLiteral("Plain"), {"a.txt"});
    EXPECT_FALSE(Runner.StartProject(QStringLiteral("Locked,Plain"), Out, Worker).Succeeded());
    EXPECT_FALSE(Host.Failures.filter(QStringLiteral("\"Locked\"")).isEmpty())
        << Host.Lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ReadFile(ArchiveOf(QStringLiteral("Locked"))), Old);
    EXPECT_EQ(Entries(ArchiveOf(QStringLiteral("Plain"))), QStringList{QStringLiteral("a.txt")});
}

} // namespace
