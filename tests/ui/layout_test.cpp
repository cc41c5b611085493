// Every screen served and the layout kept: the window fits small screens, its size,
// place, page, columns and the register's sort come back at the next start, and the
// register sorts by any column, newest first until told otherwise.
#include "main_form_fixture.h"

#include "records/out_zip_file.h"
#include "support/table_rows.h"
#include "ui/window_layout.h"
#include "ui/zip_list_sort.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTabWidget>

using namespace bwtest;

namespace
{

using TableRows::PrintTo;

// One row of the FitToScreen table: the size the window asks for, its kept place (none on a first
// start), the screen's usable area and the rectangle the window must get.
struct FitCase {
    const char *Name;
    QSize Wanted;
    std::optional<QPoint> Position;
    QRect Available;
    QRect Expected;
};

class FitToScreenRows : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitToScreenRows, KeepsTheWholeWindowOnTheScreen)
{
    const FitCase &C = GetParam();
    // FitToScreen works from these three values alone, so every case can be checked without
    // showing a window.
    EXPECT_EQ(FitToScreen(C.Wanted, C.Position, C.Available), C.Expected);
}

// Centring halves the spare room and drops any half pixel. For example (1440-1026)/2 = 207 and
// (870-595)/2 = 137. A kept place that would put any part of the window off the area is dropped
// and the window is centred: at 1000+800 = 1800 > 1440 it goes to 320,185 and is not pushed back
// in. The centre is taken inside the usable area, so a panel at the top gives 30+(570-400)/2 =
// 115.
const FitCase FitCases[] = {
    {"FirstStartCentred", {1026, 595}, std::nullopt, {0, 0, 1440, 870}, {207, 137, 1026, 595}},
    {"SmallScreenCutsTheSize", {1026, 595}, std::nullopt, {0, 0, 1024, 570}, {0, 0, 1024, 570}},
    {"ScaleTwoOn1440x900", {1026, 595}, std::nullopt, {0, 0, 720, 425}, {0, 0, 720, 425}},
    {"KeptPlaceThatFits", {800, 500}, QPoint(100, 50), {0, 0, 1440, 870}, {100, 50, 800, 500}},
    {"PlaceOffAScreenThatIsGone",
     {800, 500},
     QPoint(2000, 50),
     {0, 0, 1440, 870},
     {320, 185, 800, 500}},
    {"PlacePartlyOff", {800, 500}, QPoint(1000, 50), {0, 0, 1440, 870}, {320, 185, 800, 500}},
    {"PanelAtTheTop", {600, 400}, std::nullopt, {0, 30, 1024, 570}, {212, 115, 600, 400}},
};

// RowName names each instance after the case's Name, so a failing row shows by name.
INSTANTIATE_TEST_SUITE_P(Rows, FitToScreenRows, ::testing::ValuesIn(FitCases), TableRows::RowName);

class LayoutTest : public MainFormTest
{
  protected:
    // Each test starts from one settings entry and a register of four archives, two of them dated
    // the same day, and then builds the form on them.
    void SetUp() override
    {
        WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")));
        WriteRegister({{"Docs", "1.2", "2026-12-14"},
                       {"Site", "1.10", "2026-12-15"},
                       {"Api", "1.9", "2026-12-15"},
                       {"Docs", "1.3", "2026-12-13"}});
        MakeForm();
    }
    void WriteRegister(const QList<QStringList> &Rows)
    {
        // The register file starts with its entry count, then four keys for each entry, numbered
        // from 1. Lines end in CRLF, the last one too.
        QStringList Lines{QStringLiteral("ZIPListN=%1").arg(Rows.size())};
        int I = 0;
        for (const QStringList &R : Rows) {
            const QString P = QStringLiteral("ZIPList[%1].").arg(++I);
            Lines << P + "ProjectName=" + R[0] << P + "Version=" + R[1]
                  << P + "FileName=" + R[0] + "_" + R[1] + ".zip" << P + "FileDate=" + R[2];
        }
        QFile File(Path(QStringLiteral("ziplist.txt")));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }
    // The register's rows as the page shows them: "project version".
    QStringList Shown() const
    {
        QStringList Rows;
        const QAbstractItemModel *Model = Form->ZIPFilesPage().View().model();
        for (int Row = 0; Row < Model->rowCount(); ++Row)
            Rows << Model->index(Row, TZIPListModel::zcProjectName).data().toString() + " " +
                        Model->index(Row, TZIPListModel::zcVersion).data().toString();
        return Rows;
    }
};

// With the register from SetUp, date descending shows Api (12-15, later in the register) before
// Site (12-15), then Docs 1.2 (12-14) and Docs 1.3 (12-13).
TEST_F(LayoutTest, RegisterShowsNewestFirstAndSortsByAnyColumn)
{
    // The tester checks the proxy's model rules on every change, here including the sorts and the
    // insertion below, and ends the test at the first breach.
    QAbstractItemModelTester Tester(&Form->ZIPFilesPage().SortModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Of two archives of one day, the later one (the newer) comes first.
    EXPECT_EQ(Shown(), (QStringList{"Api 1.9", "Site 1.10", "Docs 1.2", "Docs 1.3"}));
    QHeaderView *Header = Form->ZIPFilesPage().View().header();
    EXPECT_TRUE(Header->sectionsClickable());
    Form->ZIPFilesPage().RestoreSort(TZIPListModel::zcVersion, true);
    // Sorted as plain text, "1.10" would come before "1.9". Compared by value, 9 < 10, so it comes
    // after.
    EXPECT_EQ(Shown(), (QStringList{"Docs 1.2", "Docs 1.3", "Api 1.9", "Site 1.10"}))
        << "versions compare by their numbers";

    // A new entry takes its place at once; the selected entry stays selected.
    Form->ZIPFilesPage().RestoreSort(TZIPListModel::zcDate, false);
    // After the date-descending sort, row 2 is Docs 1.2. That row is selected so the check can
    // follow it through an insertion.
    Form->ZIPFilesPage().View().setCurrentIndex(Form->ZIPFilesPage().View().model()->index(2, 0));
    ASSERT_EQ(Form->ZIPFilesPage().GetSelectedZIPFile()->Version(), QStringLiteral("1.2"));
    auto Entry = std::make_unique<TOutZIPFile>();
    Entry->SetProjectName(QStringLiteral("New"));
    Entry->SetVersion(QStringLiteral("2.0"));
    Entry->SetFileDate(QStringLiteral("2026-12-16"));
    Form->State().ZIPFiles.AddFile(std::move(Entry));
    // The newest date, 12-16, puts the new entry at the top at once, with no fresh sort call. The
    // selection has to follow Docs 1.2 down a row.
    EXPECT_EQ(Shown().first(), QStringLiteral("New 2.0"));
    EXPECT_EQ(Form->ZIPFilesPage().GetSelectedZIPFile()->Version(), QStringLiteral("1.2"));
}

// The register's texts compare as people read them: letter case ignored, runs of
// digits by their value, the shorter of two texts that agree first.
TEST(RegisterOrder, TextsCompareAsPeopleReadThem)
{
    struct Row {
        const char *Left, *Right;
        int Sign;
    };
    // Each row gives the expected sign of Compare(Left, Right). "v007" equals "v7" because digit
    // runs compare by value. "10" is after "9a" because 10 > 9. "a1" is after "a" because the
    // shorter text comes first when they agree.
    const Row Rows[] = {
        {"1.9", "1.10", -1},     {"1.10", "1.9", 1},
        {"v007", "v7", 0},       {"Docs", "docs", 0},
        {"api", "Docs", -1},     {"1.2", "1.2.1", -1},
        {"", "a", -1},           {"", "", 0},
        {"a1", "a", 1},          {"2026-12-15", "2026-12-14", 1},
        {"x10y2", "x10y10", -1}, {"10", "9a", 1},
    };
    const TZIPListSortModel Sort;
    for (const Row &R : Rows) {
        const int Order = Sort.Compare(QString::fromUtf8(R.Left), QString::fromUtf8(R.Right));
        // Only the sign is checked, so Compare may return any magnitude.
        EXPECT_EQ((Order > 0) - (Order < 0), R.Sign) << R.Left << " vs " << R.Right;
    }
}

// A register taken in whole (a load on another thread) may come with its order worked
// out there: the rows show in the order a sort by their texts gives, in either direction,
// for every column, ties (equal texts, texts equal but for letter case) in register order.
TEST(RegisterOrder, AnOrderWorkedOutBeforehandShowsAsTheTextsSort)
{
    // The rows are built to give ties in every column: the same dates, names and versions equal
    // but for case, repeated file names and folders, and empty texts. A date with a one-digit
    // month is included too; its digit run 1 sorts before 12.
    const char *const Rows[][5] = {
        {"2026-12-15", "docs", "1.10", "b.zip", "/srv/out"},
        {"2026-12-14", "Api", "1.9", "a.zip", "/srv/Out"},
        {"2026-12-15", "Docs", "1.2", "B.zip", "/srv/out"},
        {"2026-12-15", "api", "1.10", "c10.zip", "/srv/out2"},
        {"2026-1-15", "", "v007", "c9.zip", ""},
        {"2026-12-14", "site", "v7", "a.zip", "/srv/out"},
    };
    // Fill adds the rows in the same order each time, so the source row numbers of the two
    // registers line up and can be compared.
    const auto Fill = [&](TOutZIPFileList &Register) {
        for (const auto &R : Rows) {
            auto Entry = std::make_unique<TOutZIPFile>();
            Entry->SetFileDate(QString::fromUtf8(R[0]));
            Entry->SetProjectName(QString::fromUtf8(R[1]));
            Entry->SetVersion(QString::fromUtf8(R[2]));
            Entry->SetFileName(QString::fromUtf8(R[3]));
            Entry->SetZIPFolder(QString::fromUtf8(R[4]));
            Register.AddFile(std::move(Entry));
        }
    };
    // Which row of Rows the proxy shows at each place.
    const auto Shown = [](const TZIPListSortModel &Sort) {
        std::vector<int> Order;
        for (int Row = 0; Row < Sort.rowCount(); ++Row)
            Order.push_back(Sort.mapToSource(Sort.index(Row, 0)).row());
        return Order;
    };
    for (int Column = 0; Column < TZIPListModel::zcColumnCount; ++Column) {
        for (const Qt::SortOrder Direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(testing::Message() << "column " << Column << ", order " << Direction);
            TOutZIPFileList Sorted;
            Fill(Sorted);
            // The reference order comes from an ordinary sort, done row by row, over a register
            // that is already full.
            TZIPListModel ByText(Sorted);
            TZIPListSortModel TextSort;
            TextSort.setSourceModel(&ByText);
            TextSort.sort(Column, Direction);

            TOutZIPFileList Register, Loaded;
            TZIPListModel Model(Register);
            TZIPListSortModel Sort;
            Sort.setSourceModel(&Model);
            QAbstractItemModelTester Tester(&Sort,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
            // The sort is set while the register is still empty, so the rows only arrive through
            // the swap and the reset it causes.
            Sort.sort(Column, Direction);
            Fill(Loaded);
            // Presort is given the column but not the direction, yet its result must match both
            // directions. It is handed over before the swap so that it is used on the reset the
            // swap brings.
            Sort.PresortNextReset(TZIPListSortModel::Presort(Loaded, Column));
            Register.Swap(Loaded);
            EXPECT_EQ(Shown(Sort), Shown(TextSort));
            // What comes later takes its place by its texts.
            auto Entry = std::make_unique<TOutZIPFile>();
            Entry->SetFileDate(QStringLiteral("2026-12-14"));
            Entry->SetProjectName(QStringLiteral("Docs"));
            Entry->SetVersion(QStringLiteral("1.9"));
            Entry->SetFileName(QStringLiteral("a.zip"));
            Entry->SetZIPFolder(QStringLiteral("/srv/out"));
            // A copy goes into the reference register, so both registers get equal entries at the
            // same row.
            auto Same = std::make_unique<TOutZIPFile>(*Entry);
            Register.AddFile(std::move(Entry));
            Sorted.AddFile(std::move(Same));
            EXPECT_EQ(Shown(Sort), Shown(TextSort));
        }
    }
}

TEST_F(LayoutTest, FirstStartSizesColumnsToTheirContents)
{
    QTreeView &View = Form->ZIPFilesPage().View();
    for (int Column = 0; Column < TZIPListModel::zcColumnCount; ++Column) {
        SCOPED_TRACE(Column);
        int Widest = 0;
        for (int Row = 0; Row < View.model()->rowCount(); ++Row)
            Widest = qMax(Widest, View.fontMetrics().horizontalAdvance(
                                      View.model()->index(Row, Column).data().toString()));
        // Width must exceed the widest text strictly, leaving room around it, and be no less than
        // the header's own hint.
        EXPECT_GT(View.columnWidth(Column), Widest);
        EXPECT_GE(View.columnWidth(Column), View.header()->sectionSizeHint(Column));
    }
}

TEST_F(LayoutTest, SizePlacePageColumnsAndSortComeBackAtTheNextStart)
{
    Form->show();
    Form->resize(700, 430);
    Form->move(40, 30);
    Form->Pages().setCurrentIndex(TBWMainForm::pgZIPFiles);
    Projects().View().setColumnWidth(2, 177);
    Form->ZIPFilesPage().RestoreSort(TZIPListModel::zcProjectName, true);
    ASSERT_TRUE(Form->SaveSettings());
    // The position is read back after the move rather than taken as 40,30, since the window system
    // may place the frame differently.
    const QPoint Place = Form->pos();
    // Destroying the form and building a new one reads everything back from the files that were
    // saved.
    Form.reset();

    MakeForm();
    EXPECT_EQ(Form->size(), QSize(700, 430));
    EXPECT_EQ(Form->pos(), Place);
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgZIPFiles);
    EXPECT_EQ(Projects().View().columnWidth(2), 177);
    EXPECT_EQ(Form->ZIPFilesPage().SortColumn(), int(TZIPListModel::zcProjectName));
    EXPECT_TRUE(Form->ZIPFilesPage().SortAscending());
    // Kept apart from the user's data.
    EXPECT_FALSE(Stored(QStringLiteral("bw.ini")).contains("700"));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("state/Bundlewick/window.ini"))));
}

TEST_F(LayoutTest, MaximisedStateIsKeptWithTheNormalSize)
{
    Form->show();
    Form->resize(700, 420);
    Form->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(Form->SaveSettings());
    Form.reset();
    const std::optional<TWindowLayout> Layout =
        TWindowLayout::Load(Path(QStringLiteral("state/Bundlewick/window.ini")));
    ASSERT_TRUE(Layout);
    EXPECT_TRUE(Layout->Maximized);
    // While maximised, the normal size is still what gets stored, so un-maximising after a restart
    // gives 700x420.
    EXPECT_EQ(Layout->Size, QSize(700, 420));
    MakeForm();
    EXPECT_TRUE(Form->windowState() & Qt::WindowMaximized);
}

TEST_F(LayoutTest, DamagedLayoutFileGivesTheFirstStartLayout)
{
    Form.reset();
    QDir().mkpath(Path(QStringLiteral("state/Bundlewick")));
    QFile File(Path(QStringLiteral("state/Bundlewick/window.ini")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // The file has a size that is not numbers, a page index out of range and stray control bytes.
    // All of these must fall back to the first-start defaults rather than fail.
    File.write("[Window]\nSize=wide,tall\nPage=99\n\x01\x02");
    File.close();
    MakeForm();
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgProjects);
    EXPECT_EQ(Form->ZIPFilesPage().SortColumn(), int(TZIPListModel::zcDate));
    EXPECT_FALSE(Form->ZIPFilesPage().SortAscending());
}

// At 1024x600, and at scale 2 on 1440x900 (720x450 device-independent pixels), the
// window and its run panel fit the screen less a panel and the title bar.
TEST_F(LayoutTest, TheWholeWindowFitsSmallScreens)
{
    for (int Page = 0; Page < Form->Pages().count(); ++Page) {
        Form->Pages().setCurrentIndex(Page);
        const QSize Least = Form->minimumSizeHint();
        SCOPED_TRACE(Page);
        EXPECT_LE(Least.width(), 720);
        // From the 450 pixels of height, 30 are taken off for the panel and 30 for the title bar,
        // leaving 390.
        EXPECT_LE(Least.height(), 450 - 30 - 30);
    }
    // This is the largest size that fits the smaller of the two screens, so every visible
    // run-panel control must lie inside the form's rectangle.
    Form->resize(720, 390);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    const QRect Inside = Form->rect();
    for (QWidget *Control : Form->RunPanel().findChildren<QWidget *>()) {
        // Hidden controls are skipped, because their geometry need not be laid out.
        if (!Control->isVisible())
            continue;
        const QRect Place(Control->mapTo(Form.get(), QPoint()), Control->size());
        EXPECT_TRUE(Inside.contains(Place)) << Control->objectName().toStdString();
    }
}

} // namespace
