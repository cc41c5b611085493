/*
 * Tests of the main window's projects page. They cover which commands the selection enables,
 * check-box clicks versus selection, the group filter, add, edit, copy and delete through the fake
 * editor and message seam, drag-and-drop and Ctrl+arrow reordering, opening folders, password
 * masking, model consistency, saving the output folder and schedule, and accessible names. Each
 * test starts from the four projects SetUp writes, then drives the form through its actions. It
 * reads the results back from the form's project list, the model, the count label and the seam's
 * recorded messages and answers. Tests whose cases change the stored order reset Form and call
 * MakeForm again for each case.
 */
#include "main_form_fixture.h"

#include "ui/project_list_model.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QTest>

using namespace bwtest;

namespace
{

class ProjectsPageTest : public MainFormTest
{
  protected:
    void SetUp() override
    {
        // Alpha and Gamma are checked, which is where the "2 checked." starting count comes from;
        // Beta's group differs from Alpha's only in case, and Delta has no group.
        WriteSettings({{QStringLiteral("Alpha"), QStringLiteral("Docs"), true},
                       {QStringLiteral("Beta"), QStringLiteral("docs")},
                       {QStringLiteral("Gamma"), QStringLiteral("Site"), true},
                       {QStringLiteral("Delta"), {}}},
                      Path(QStringLiteral("out")));
        MakeForm();
    }
};

TEST_F(ProjectsPageTest, CommandsThatNeedAProjectFollowTheSelection)
{
    // These five commands act on one chosen project, so they follow the selection; adding needs
    // none and stays enabled.
    const QList<TMainAction> NeedSelection{maCopyProject, maEditProject, maDeleteProject,
                                           maOpenSourceFolder, maOpenOutputFolder};
    for (TMainAction A : NeedSelection)
        EXPECT_FALSE(Action(A)->isEnabled()) << Action(A)->objectName().toStdString();
    EXPECT_TRUE(Action(maAddProject)->isEnabled());
    SelectProjectRow(1);
    for (TMainAction A : NeedSelection)
        EXPECT_TRUE(Action(A)->isEnabled()) << Action(A)->objectName().toStdString();
    ProjectView().selectionModel()->clearSelection();
    for (TMainAction A : NeedSelection)
        EXPECT_FALSE(Action(A)->isEnabled()) << Action(A)->objectName().toStdString();
}

TEST_F(ProjectsPageTest, ClickOnTheBoxTogglesAndClickOnTheTextOnlySelects)
{
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QTreeView &View = ProjectView();
    // Row 1 is Beta, unchecked at the start.
    const QRect Cell = View.visualRect(View.model()->index(1, 0));
    const int Margin = View.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int Box = View.style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // Aims at the middle of the check box: past the focus-frame margin plus one, then half the
    // indicator width. With a margin of 1 and a width of 13, the click lands 2 + 6 = 8 pixels
    // right of the cell's left edge.
    const QPoint OnBox(Cell.left() + Margin + Box / 2, Cell.center().y());
    // Column 2 is well away from the box, so this click hits text only.
    const QPoint OnText(View.visualRect(View.model()->index(1, 2)).center());

    QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, OnText);
    EXPECT_FALSE(Form->State().Projects.GetVisibleProject(1)->Checked());
    EXPECT_EQ(SelectedRow(&View), 1);
    EXPECT_EQ(Projects().CountLabel().text(), QStringLiteral("2 checked."));

    // Checking Beta adds to Alpha and Gamma, so the count goes from 2 to 3.
    QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, OnBox);
    EXPECT_TRUE(Form->State().Projects.GetVisibleProject(1)->Checked());
    EXPECT_EQ(Projects().CountLabel().text(), QStringLiteral("3 checked."));

    // Space toggles the check mark of the selected row.
    View.setFocus();
    // Beta is still selected from the text click, so the toggle unchecks it and the count drops
    // back to 2.
    Action(maToggleProjectChecked)->trigger();
    EXPECT_FALSE(Form->State().Projects.GetVisibleProject(1)->Checked());
    EXPECT_EQ(Projects().CountLabel().text(), QStringLiteral("2 checked."));
}

TEST_F(ProjectsPageTest, GroupFilterListsGroupsCaseBlindAndFiltersCaseSensitive)
{
    // Groups are gathered case-blind, so "Docs" and "docs" give one item; Delta's empty group
    // gives none.
    Projects().RebuildGroupItems();
    TGroupComboBox &Filter = Projects().GroupFilter();
    QStringList Items;
    for (int I = 0; I < Filter.count(); ++I)
        Items << Filter.itemText(I);
    EXPECT_EQ(Items, (QStringList{QStringLiteral("<All projects>"), QStringLiteral("Docs"),
                                  QStringLiteral("Site")}));

    // The filter compares case-sensitively: Beta's "docs" is hidden and Gamma's "Site" is hidden,
    // leaving Alpha alone.
    Projects().ApplyGroupFilter(1); // "Docs": not "docs"
    EXPECT_EQ(VisibleNames(), QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(Projects().Model().rowCount(), 1);
    // Hidden projects lost their check marks.
    EXPECT_FALSE(Form->State().Projects.FindProject(QStringLiteral("Gamma"))->Checked());
    EXPECT_EQ(Projects().CountLabel().text(), QStringLiteral("1 checked."));

    // Check-all reaches only the shown rows; Alpha was already checked, so the count stays at 1.
    Action(maCheckAllProjects)->trigger();
    EXPECT_EQ(Form->State().Projects.CheckedCount(), 1);

    // Going back to all projects does not restore the check mark Gamma lost.
    Projects().ApplyGroupFilter(0);
    EXPECT_EQ(Projects().Model().rowCount(), 4);
    EXPECT_FALSE(Form->State().Projects.FindProject(QStringLiteral("Gamma"))->Checked());
}

TEST_F(ProjectsPageTest, AddRefusesADuplicateNameButAcceptsOtherCase)
{
    struct TCase {
        const char *Name;
        bool Added;
    };
    // The cases run in turn on one form, so "New" is compared against five projects, "alpha"
    // having been added.
    const TCase Cases[] = {{"Alpha", false}, {"alpha", true}, {"New", true}};
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const int Before = Form->State().Projects.Count();
        Seam.Messages.clear();
        // Captures C by reference; the lambda is replaced on every pass, so it never outlives its
        // case.
        Editor->Fill = [&](TZIPProject &P) {
            P.SetProjectName(QString::fromLatin1(C.Name));
            return true;
        };
        Action(maAddProject)->trigger();
        EXPECT_EQ(Form->State().Projects.Count(), Before + (C.Added ? 1 : 0));
        EXPECT_EQ(Seam.LastText(),
                  C.Added ? QString()
                          : QStringLiteral("Project \"%1\" already exists.").arg(C.Name));
        if (!C.Added) {
            // A refusal is titled with the window's own title.
            EXPECT_EQ(Seam.Messages.last().Title, Form->windowTitle());
        }
    }
}

TEST_F(ProjectsPageTest, AddTakesTheChosenGroupAndCancelAddsNothing)
{
    Projects().RebuildGroupItems();
    // Index 2 is "Site", the third item of the list checked above; the filter is applied
    // explicitly as well as selected in the combo box.
    Projects().GroupFilter().setCurrentIndex(2);
    Projects().ApplyGroupFilter(2);
    Action(maAddProject)->trigger(); // the fake editor cancels
    // The editor is opened with the filter's group, which shows that a new project takes the
    // chosen group.
    EXPECT_EQ(Editor->Calls, QStringList{QStringLiteral("Add:Site")});
    EXPECT_EQ(Form->State().Projects.Count(), 4);
}

TEST_F(ProjectsPageTest, EditKeepsOwnNameAndRefusesAnotherProjectsName)
{
    SelectProjectRow(1);
    Editor->Fill = [](TZIPProject &P) {
        P.SetVersion(QStringLiteral("2.0.0.0"));
        return true;
    };
    // Beta keeps its own name, so the duplicate check does not hold the project against itself.
    Action(maEditProject)->trigger();
    EXPECT_EQ(Form->State().Projects.GetProject(1)->Version(), QStringLiteral("2.0.0.0"));
    EXPECT_TRUE(Seam.Messages.isEmpty());

    Editor->Fill = [](TZIPProject &P) {
        P.SetProjectName(QStringLiteral("Gamma"));
        return true;
    };
    Action(maEditProject)->trigger();
    EXPECT_EQ(Seam.LastText(), QStringLiteral("Project \"Gamma\" already exists."));
    // The refused rename leaves both the names and the order unchanged.
    EXPECT_EQ(ProjectNames(), (QStringList{"Alpha", "Beta", "Gamma", "Delta"}));
}

TEST_F(ProjectsPageTest, CopyStartsWithAnEmptyNameAndAppends)
{
    SelectProjectRow(0);
    Editor->Fill = [](TZIPProject &P) {
        // The copy reaches the editor with an empty name but the source's group.
        EXPECT_TRUE(P.ProjectName().isEmpty());
        EXPECT_EQ(P.GroupName(), QStringLiteral("Docs"));
        P.SetProjectName(QStringLiteral("Alpha 2"));
        return true;
    };
    Action(maCopyProject)->trigger();
    EXPECT_EQ(Editor->Calls, QStringList{QStringLiteral("New:")});
    // The copy goes to the end of the list, not next to Alpha.
    EXPECT_EQ(ProjectNames(), (QStringList{"Alpha", "Beta", "Gamma", "Delta", "Alpha 2"}));
}

TEST_F(ProjectsPageTest, DeleteAsksAndOnlyYesRemoves)
{
    SelectProjectRow(1);
    Action(maDeleteProject)->trigger(); // no answer queued: No
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Title, QStringLiteral("Delete Project"));
    EXPECT_EQ(Seam.Messages[0].Text, QStringLiteral("Delete \"Beta\".\"\r\n\r\nAre you sure?"));
    EXPECT_EQ(Seam.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Form->State().Projects.Count(), 4);

    Seam.Answers.enqueue(QMessageBox::Yes);
    Action(maDeleteProject)->trigger();
    EXPECT_EQ(ProjectNames(), (QStringList{"Alpha", "Gamma", "Delta"}));
}

// Drops row From onto row To (-1: below the last row) as the view does.
void Drop(TProjectListModel &Model, int From, int To)
{
    // mimeData hands back a new object owned by the caller; the unique_ptr frees it after the
    // drop.
    std::unique_ptr<QMimeData> Data(Model.mimeData({Model.index(From, 0)}));
    // An invalid index stands for the empty area below the rows.
    const QModelIndex Target = To < 0 ? QModelIndex() : Model.index(To, 0);
    // Row and column -1 make this a drop onto Target itself rather than between rows.
    Model.dropMimeData(Data.get(), Qt::MoveAction, -1, -1, Target);
}

TEST_F(ProjectsPageTest, DropMovesDownAfterAndUpBeforeTheTarget)
{
    struct TCase {
        const char *What;
        int From, To;
        QStringList Order;
    };
    const TCase Cases[] = {
        {"down lands after", 0, 2, {"Beta", "Gamma", "Alpha", "Delta"}},
        {"up lands before", 3, 1, {"Alpha", "Delta", "Beta", "Gamma"}},
        {"below the last row nothing", 1, -1, {"Alpha", "Beta", "Gamma", "Delta"}},
        {"onto itself nothing", 2, 2, {"Alpha", "Beta", "Gamma", "Delta"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        // Each case rebuilds the form because a drop changes the stored order.
        Form.reset();
        MakeForm();
        SelectProjectRow(1);
        Drop(Projects().Model(), C.From, C.To);
        EXPECT_EQ(ProjectNames(), C.Order);
        EXPECT_EQ(VisibleNames(), C.Order);
        // The selection keeps its row, not its project: in the first case row 1 goes from Beta to
        // Gamma.
        EXPECT_EQ(SelectedRow(&ProjectView()), 1); // the selection stays at its row
    }
}

// Ctrl+Up and Ctrl+Down on the list move the selected project as a drag onto the row
// above or below it would: past the projects a group filter hides, and nowhere at
// either end. The selection follows the project, so the keys can repeat.
TEST_F(ProjectsPageTest, CtrlUpAndCtrlDownMoveTheSelectedProjectAsADragOntoItsNeighbour)
{
    struct TCase {
        const char *What;
        QStringList Filters; // the filter's choices, in turn
        int Row;             // selected, of the rows shown
        QList<Qt::Key> Keys;
        const char *Stored;  // the run order, hidden projects too
        const char *Visible; // the rows shown
    };
    const TCase Cases[] = {
        {"up one", {}, 2, {Qt::Key_Up}, "A C B D E", "A C B D E"},
        {"down one", {}, 1, {Qt::Key_Down}, "A C B D E", "A C B D E"},
        {"the first row up stays", {}, 0, {Qt::Key_Up}, "A B C D E", "A B C D E"},
        {"the last row down stays", {}, 4, {Qt::Key_Down}, "A B C D E", "A B C D E"},
        {"repeated presses", {}, 3, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, "D A B C E", "D A B C E"},
        {"up then down", {}, 1, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}, "A C B D E", "A C B D E"},
        // A drop of C onto A, and of C onto E: the hidden B and D are passed over.
        {"up past hidden projects", {"G"}, 1, {Qt::Key_Up}, "C A B D E", "C A E"},
        {"down past hidden projects", {"G"}, 1, {Qt::Key_Down}, "A B D E C", "A E C"},
        // B is the first row shown though the hidden A stands before it.
        {"the first row shown up stays", {"H"}, 0, {Qt::Key_Up}, "A B C D E", "B D"},
        {"the last row shown down stays", {"H"}, 1, {Qt::Key_Down}, "A B C D E", "B D"},
        // Shown again, B and D follow E: E dropped onto B takes B's place in the run order.
        {"rows shown in another order than the run's",
         {"G", "<All projects>"},
         2,
         {Qt::Key_Down},
         "A E B C D",
         "A C B E D"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        Form.reset();
        // Five unchecked projects alternating between groups G and H, with no output folder.
        WriteSettings({{"A", "G"}, {"B", "H"}, {"C", "G"}, {"D", "H"}, {"E", "G"}}, {});
        MakeForm();
        Form->show();
        // Key clicks are sent only once the window is shown and active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        for (const QString &Group : C.Filters) {
            // Items are rebuilt before every filter choice, and the choice is looked up by its
            // text.
            Projects().RebuildGroupItems();
            Projects().ApplyGroupFilter(Projects().GroupFilter().findText(Group));
        }
        SelectProjectRow(C.Row);
        const QString Name = Projects().GetSelectedProject()->ProjectName();
        ProjectView().setFocus();
        for (Qt::Key Key : C.Keys)
            QTest::keyClick(&ProjectView(), Key, Qt::ControlModifier);
        // The stored order includes hidden projects, while the visible list shows only what the
        // filter lets through.
        EXPECT_EQ(ProjectNames().join(u' '), QString::fromLatin1(C.Stored));
        EXPECT_EQ(VisibleNames().join(u' '), QString::fromLatin1(C.Visible));
        ASSERT_TRUE(Projects().GetSelectedProject());
        EXPECT_EQ(Projects().GetSelectedProject()->ProjectName(), Name);
        // The current index follows the selection, which is why a second key press moves the same
        // project again.
        EXPECT_EQ(ProjectView().currentIndex().row(), SelectedRow(&ProjectView()));
    }
}

TEST_F(ProjectsPageTest, ExploreOutputFolderFillsInTheOutputFolder)
{
    SelectProjectRow(0);
    Projects().OutDirEdit().setText(Path(QStringLiteral("builds")));
    // "{OutDir}" is replaced by the page's output-folder text and the backslash comes out as a
    // slash, so "{OutDir}\out" opens Path("builds") + "/out".
    Form->State().Projects.GetProject(0)->SetOutputFolder(QStringLiteral("{OutDir}\\out"));
    // The project was changed in the state directly, so the page is told to refresh before the
    // commands read it.
    Projects().UpdateProjectsView();
    Action(maOpenOutputFolder)->trigger();
    Action(maOpenSourceFolder)->trigger();
    EXPECT_EQ(Seam.OpenedFolders,
              (QStringList{Path(QStringLiteral("builds")) + QStringLiteral("/out"),
                           Path(QStringLiteral("src"))}));
}

TEST_F(ProjectsPageTest, PasswordShowsAsOneStarPerCharacter)
{
    // "abcde" has five characters, hence five stars; Beta has no password and shows an empty cell.
    Form->State().Projects.GetProject(0)->SetZIPPassword(QStringLiteral("abcde"));
    Projects().UpdateProjectsView();
    const auto &Model = Projects().Model();
    EXPECT_EQ(Model.index(0, TProjectListModel::pcZIPPassword).data().toString(),
              QStringLiteral("*****"));
    EXPECT_EQ(Model.index(1, TProjectListModel::pcZIPPassword).data().toString(), QString());
    EXPECT_EQ(Model.index(1, TProjectListModel::pcOverwrite).data().toString(),
              QStringLiteral("No"));
}

TEST_F(ProjectsPageTest, ModelPassesTheTesterThroughChanges)
{
    TProjectListModel &Model = Projects().Model();
    QAbstractItemModelTester Tester(&Model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    Model.setData(Model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    // After this drop the order is Beta, Gamma, Delta, Alpha; the Yes answer then deletes Beta at
    // row 0, leaving three, and the add brings the count back to four.
    Drop(Model, 0, 3);
    Projects().ApplyGroupFilter(0);
    Seam.Answers.enqueue(QMessageBox::Yes);
    SelectProjectRow(0);
    Action(maDeleteProject)->trigger();
    Editor->Fill = [](TZIPProject &P) {
        P.SetProjectName(QStringLiteral("Added"));
        return true;
    };
    Action(maAddProject)->trigger();
    EXPECT_EQ(Model.rowCount(), 4);
}

TEST_F(ProjectsPageTest, OutputFolderAndScheduleAreSavedAndLoaded)
{
    Projects().OutDirEdit().setText(Path(QStringLiteral("elsewhere")));
    Form->RunPanel().EveryDayOption().setChecked(true);
    // The hour and minute are typed as edit text rather than picked from the lists, and they must
    // survive a save and reload.
    Form->RunPanel().HourBox().setEditText(QStringLiteral("7"));
    Form->RunPanel().MinuteBox().setEditText(QStringLiteral("30"));
    Form->RunPanel().MinutesEdit().setText(QStringLiteral("15"));
    ASSERT_TRUE(Form->SaveSettings());
    // Destroying the form and rebuilding it makes the values come from the saved settings alone.
    Form.reset();
    MakeForm();
    EXPECT_EQ(Projects().OutDir(), Path(QStringLiteral("elsewhere")));
    EXPECT_TRUE(Form->RunPanel().EveryDayOption().isChecked());
    EXPECT_EQ(Form->RunPanel().HourBox().currentText(), QStringLiteral("7"));
    EXPECT_EQ(Form->RunPanel().MinuteBox().currentText(), QStringLiteral("30"));
    EXPECT_EQ(Form->RunPanel().MinutesEdit().text(), QStringLiteral("15"));
    // The hour box offers 24 entries and the minute box 60, written with two digits, starting at
    // "00".
    EXPECT_EQ(Form->RunPanel().HourBox().count(), 24);
    EXPECT_EQ(Form->RunPanel().MinuteBox().count(), 60);
    EXPECT_EQ(Form->RunPanel().MinuteBox().itemText(0), QStringLiteral("00"));
}

TEST_F(ProjectsPageTest, EveryControlHasAnAccessibleName)
{
    for (QWidget *W : Form->findChildren<QWidget *>()) {
        const bool Control = W->inherits("QAbstractButton") || W->inherits("QComboBox") ||
                             W->inherits("QLineEdit") || W->inherits("QAbstractItemView");
        // Parts that Qt builds inside its own controls name themselves.
        const QString Class = QString::fromLatin1(W->metaObject()->className());
        // Skips anything that is not a control, along with the parts Qt puts together inside combo
        // boxes, headers, tab bars and line-edit icon buttons.
        if (!Control || W->parent()->inherits("QComboBox") ||
            Class.startsWith(QLatin1String("QComboBox")) || W->inherits("QHeaderView") ||
            W->inherits("QTabBar") || Class == QLatin1String("QLineEditIconButton") ||
            W->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // A control passes with either an accessible name or a caption that is still non-empty
        // after PlainCaption.
        EXPECT_FALSE(W->accessibleName().isEmpty() &&
                     PlainCaption(W->property("text").toString()).isEmpty())
            << W->metaObject()->className() << " " << W->objectName().toStdString();
    }
}

} // namespace
