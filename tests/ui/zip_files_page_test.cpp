/*
 * Drives the main form's ZIP files page against a register of four archives written to
 * ziplist.txt, checking its sort, date filter, check counts, deletion, opening and version
 * copying. The fixture writes the settings and the register before the form is made, so each test
 * starts with the page already loaded; the first test remakes the form to watch it load. Page
 * actions are reached through the form's actions, and effects outside the page are read back from
 * the seam, the clipboard or the register file.
 */
#include "main_form_fixture.h"

#include "records/out_zip_file.h"
#include "ui/zip_files_page.h"
#include "ui/zip_list_model.h"
#include "ui/zip_list_sort.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>

using namespace bwtest;

namespace
{

// The register holds one entry two years old and three of today; B has no version and no folder,
// and only out/a.zip exists on disk.
class ZIPFilesPageTest : public MainFormTest
{
  protected:
    void SetUp() override
    {
        // Dates are taken relative to today, so the Today filter splits the entries 3 to 1
        // whenever the test runs.
        const QDate Today = QDate::currentDate();
        const QString Old = Today.addYears(-2).toString(Qt::ISODate);
        const QString Now = Today.toString(Qt::ISODate);
        WriteSettings({}, Path(QStringLiteral("out")));
        // ZIPListN gives the entry count; each row then becomes five keys under the prefix
        // ZIPList[n]., numbered from 1.
        QStringList Lines{QStringLiteral("ZIPListN=4")};
        // Old's folder ends in a slash while A's and C's do not, which the Explore test uses to
        // check that paths are joined with one separator.
        const QStringList Rows[] = {{"Old", "1.0", "old.zip", Path(QStringLiteral("out/")), Old},
                                    {"A", "2.0", "a.zip", Path(QStringLiteral("out")), Now},
                                    {"B", "", "b.zip", QString(), Now},
                                    {"C", "3.0", "c.zip", Path(QStringLiteral("out")), Now}};
        int I = 0;
        for (const QStringList &R : Rows) {
            const QString P = QStringLiteral("ZIPList[%1].").arg(++I);
            Lines << P + "ProjectName=" + R[0] << P + "Version=" + R[1] << P + "FileName=" + R[2]
                  << P + "ZIPFolder=" + R[3] << P + "FileDate=" + R[4];
        }
        QFile File(Path(QStringLiteral("ziplist.txt")));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // Lines are joined with CRLF, and the last line ends with one too.
        File.write(Lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        File.close();
        QDir().mkpath(Path(QStringLiteral("out")));
        // Only a.zip is created, empty, so the delete tests can show that removing an entry leaves
        // its archive on disk.
        QFile Archive(Path(QStringLiteral("out/a.zip")));
        ASSERT_TRUE(Archive.open(QIODevice::WriteOnly));
        // The form is made last, once every file it reads exists.
        MakeForm();
    }

    TZIPFilesPage &Page() const { return Form->ZIPFilesPage(); }
    // Selects the row of the register's entry Row, wherever the sort shows it.
    void SelectRow(int Row) const
    {
        Page().View().setCurrentIndex(
            Page().SortModel().mapFromSource(Page().Model().index(Row, 0)));
    }
    // Reloads the register from disk, so the count proves the page wrote the change rather than
    // only holding it in memory.
    int StoredCount() const
    {
        TOutZIPFileList Stored;
        Stored.LoadFromFile(Path(QStringLiteral("ziplist.txt")), QStringLiteral("ZIPList"));
        return Stored.Count();
    }
};

// The page may be open before the register arrives from the loading thread: it is
// disabled until then, and then shows the entries newest first, the later of one day first.
TEST_F(ZIPFilesPageTest, OpenedBeforeTheRegisterArrivesItShowsItSorted)
{
    // The fixture's form is dropped and remade so the page can be shown while the register may
    // still be loading.
    Form.reset();
    MakeForm({}, false);
    Form->show();
    Form->Pages().setCurrentIndex(TBWMainForm::pgZIPFiles);
    // Loading may already have finished by now, so the disabled state is checked only while it
    // lasts.
    if (Form->Loading()) {
        EXPECT_FALSE(Page().isEnabled());
    }
    Form->WaitForLoad();
    EXPECT_TRUE(Page().isEnabled());
    QStringList Shown;
    // Rows are read through the view's own model, the sorted one, not the page's source model.
    const QAbstractItemModel &View = *Page().View().model();
    for (int Row = 0; Row < View.rowCount(); ++Row)
        Shown << View.index(Row, TZIPListModel::zcProjectName).data().toString();
    // C, B and A share today's date and show in reverse register order; Old, two years back, comes
    // last.
    EXPECT_EQ(Shown, (QStringList{"C", "B", "A", "Old"}));
}

TEST_F(ZIPFilesPageTest, PeriodFilterHidesAndUnchecksOtherDays)
{
    QAbstractItemModelTester Tester(&Page().Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // Nine periods are offered; index 0 shows every entry and index 1 only today's.
    EXPECT_EQ(Page().PeriodFilter().count(), 9);
    EXPECT_EQ(Page().Model().rowCount(), 4);
    Action(maSelectAllZIPFiles)->trigger();
    EXPECT_EQ(Page().CountLabel().text(), QStringLiteral("4 checked."));
    Page().ApplyDateFilter(1); // Today
    // The filter removes Old from the model itself, not only from the view, and the checked count
    // follows it.
    EXPECT_EQ(Page().Model().rowCount(), 3);
    EXPECT_EQ(Page().CountLabel().text(), QStringLiteral("3 checked."));
    Page().ApplyDateFilter(0);
    EXPECT_EQ(Page().Model().rowCount(), 4);
    // Entry 0 is Old: hiding it cleared its check, and showing it again does not restore it.
    EXPECT_FALSE(Form->State().ZIPFiles.GetZIPFile(0)->Checked());
}

TEST_F(ZIPFilesPageTest, DeleteCheckedRemovesOnlyCheckedShownEntriesAndWritesAtOnce)
{
    Page().ApplyDateFilter(1);
    // One row of the filtered model is checked before deleting.
    Page().Model().setData(Page().Model().index(0, 0), Qt::Checked, Qt::CheckStateRole);
    Action(maDeleteZIPFiles)->trigger();
    // Only the checked entry goes, so three stay in memory and three in the file.
    EXPECT_EQ(Form->State().ZIPFiles.Count(), 3);
    EXPECT_EQ(StoredCount(), 3);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/a.zip")))); // never touched
    // Seam.Messages stays empty: deleting shows no message.
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

TEST_F(ZIPFilesPageTest, DeleteAllAlsoRemovesHiddenEntries)
{
    Page().ApplyDateFilter(1);
    // Delete all works on the whole register, so Old goes too, though the Today filter hides it.
    Action(maDeleteAllZIPFiles)->trigger();
    EXPECT_EQ(Form->State().ZIPFiles.Count(), 0);
    EXPECT_EQ(StoredCount(), 0);
    EXPECT_EQ(Page().Model().rowCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/a.zip"))));
}

TEST_F(ZIPFilesPageTest, ExploreShowsTheArchiveWithOneSeparator)
{
    // With no row selected the open action is disabled.
    EXPECT_FALSE(Action(maOpenZIPFile)->isEnabled());
    // Old's folder out/ and A's folder out both give one slash; B has no folder, so only its file
    // name is shown.
    const QStringList Expected{Path(QStringLiteral("out/old.zip")),
                               Path(QStringLiteral("out/a.zip")), QStringLiteral("b.zip")};
    // Rows 0 to 2 are the register's entries Old, A and B, each selected through the sort.
    for (int Row = 0; Row < 3; ++Row) {
        SelectRow(Row);
        ASSERT_TRUE(Action(maOpenZIPFile)->isEnabled());
        Action(maOpenZIPFile)->trigger();
    }
    EXPECT_EQ(Seam.ShownFiles, Expected);
}

TEST_F(ZIPFilesPageTest, CopyVersionLeavesTheClipboardAloneForNoVersion)
{
    // A known text is placed first, so an unchanged clipboard shows that the action copied
    // nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    SelectRow(2); // no version
    Action(maCopyZIPFileVersion)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // Row 1 is A, version 2.0.
    SelectRow(1);
    Action(maCopyZIPFileVersion)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2.0"));
}

} // namespace
