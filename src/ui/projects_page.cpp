/*
 * Builds and drives the Projects page: a group filter, the project table over TProjectListModel,
 * action buttons and the output folder field. Each action triggers a handler here that changes
 * FState.Projects and then calls UpdateProjectsView, which enables the actions by selection and
 * refreshes the checked count. Adding, copying and editing go through FEditor on a separate
 * project, and only a confirmed result whose name no other project has reaches the list.
 * LoadControls and SaveControls copy the filter and the output folder between the controls and
 * FState.
 */
#include "ui/projects_page.h"

#include "records/zip_project.h"
#include "runner/project_run.h"
#include "startup/app_state.h"
#include "ui/bw_actions.h"
#include "ui/bw_form.h"
#include "ui/keyboard_move.h"
#include "ui/list_page_parts.h"
#include "ui/project_editor.h"
#include "ui/project_list_model.h"
#include "ui/ui_seam.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// Runs before the list opens, so the page can refill the items from the current groups.
void TGroupComboBox::showPopup()
{
    if (OnAboutToShowPopup)
        OnAboutToShowPopup();
    QComboBox::showPopup();
}

TProjectsPage::TProjectsPage(TAppState &State, TMainActions &Actions, TBWForm &Form,
                             QWidget *Parent)
    : QWidget(Parent), FState(State), FActions(Actions), FForm(Form),
      FModel(new TProjectListModel(State.Projects, this))
{
    setObjectName(QStringLiteral("ProjectsPage"));
    BuildLayout();
    ConnectActions();
    // A toggle through the check box changes the checked count, so the count label and actions are
    // refreshed.
    FModel->OnCheckToggled = [this](int) { UpdateProjectsView(); };
    FModel->OnMoveRequested = [this](int From, int To) { MoveProject(From, To); };
    LoadControls();
}

TProjectsPage::~TProjectsPage() = default;

void TProjectsPage::BuildLayout()
{
    auto *Layout = new QVBoxLayout(this);
    FGroupFilter = new TGroupComboBox(this);
    FGroupFilter->setObjectName(QStringLiteral("GroupFilterCombo"));
    FGroupFilter->OnAboutToShowPopup = [this] { RebuildGroupItems(); };
    connect(FGroupFilter, &QComboBox::activated, this,
            [this](int Item) { ApplyGroupFilter(Item); });
    const TViewBar Bar = MakeViewBar(this, FGroupFilter, FActions[maCheckAllProjects],
                                     FActions[maUnCheckAllProjects]);
    FCountLabel = Bar.Count;
    Layout->addLayout(Bar.Layout);

    FView = MakeListView(this, QStringLiteral("ProjectsListView"), FModel,
                         {130, 80, 80, 130, 130, 130, 80, 70});
    FView->setAccessibleName(QStringLiteral("Projects"));
    FView->setDragEnabled(true);
    FView->setAcceptDrops(true);
    FView->setDropIndicatorShown(true);
    FView->setDragDropMode(QAbstractItemView::DragDrop);
    FView->setDefaultDropAction(Qt::MoveAction);
    KeepRowSelected(FView);
    // A drop always lands on a row, never between two: the target is the row under
    // the pointer.
    FView->setDragDropOverwriteMode(true);
    Layout->addWidget(FView, 1);
    // Every selection change re-enables or disables the actions that need a selected row.
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateProjectActions(); });
    // A double-click edits only when the action is enabled, which needs a selected row.
    connect(FView, &QTreeView::doubleClicked, this, [this] {
        if (FActions[maEditProject]->isEnabled())
            FActions[maEditProject]->trigger();
    });
    QMenu *Menu = FActions.MakeMenu(
        this, {maAddProject, maCopyProject, maEditProject, maDeleteProject, maActionCount,
               maMoveProjectUp, maMoveProjectDown, maActionCount, maOpenSourceFolder,
               maOpenOutputFolder, maActionCount, maCheckAllProjects, maUnCheckAllProjects});
    connect(FView, &QWidget::customContextMenuRequested, this,
            [this, Menu](const QPoint &At) { Menu->popup(FView->viewport()->mapToGlobal(At)); });

    auto *Buttons = new TFlowLayout;
    for (TMainAction A : {maAddProject, maCopyProject, maEditProject, maDeleteProject,
                          maOpenSourceFolder, maOpenOutputFolder})
        Buttons->addWidget(MakeActionButton(FActions[A], this));
    Layout->addLayout(Buttons);

    auto *OutDirRow = new QHBoxLayout;
    auto *OutDirLabel = new QLabel(QStringLiteral("O&utput Folder ({OutDir}):"), this);
    FOutDirEdit = new QLineEdit(this);
    FOutDirEdit->setObjectName(QStringLiteral("OutDirEdit"));
    FOutDirEdit->setAccessibleName(QStringLiteral("Output Folder"));
    OutDirLabel->setBuddy(FOutDirEdit);
    auto *Explore = new QPushButton(QStringLiteral("E&xplore"), this);
    Explore->setObjectName(QStringLiteral("ExploreOutDirButton"));
    Explore->setAccessibleName(QStringLiteral("Explore Output Folder"));
    auto *Browse = new QPushButton(QStringLiteral("Bro&wse..."), this);
    Browse->setObjectName(QStringLiteral("BrowseOutDirButton"));
    Browse->setAccessibleName(QStringLiteral("Browse for the Output Folder"));
    connect(Explore, &QPushButton::clicked, this, [this] {
        // An empty field opens nothing.
        if (!OutDir().isEmpty())
            OpenFolderOrSay(this, OutDir());
    });
    connect(Browse, &QPushButton::clicked, this, [this] { BrowseOutDir(); });
    OutDirRow->addWidget(OutDirLabel);
    OutDirRow->addWidget(FOutDirEdit, 1);
    OutDirRow->addWidget(Explore);
    OutDirRow->addWidget(Browse);
    Layout->addLayout(OutDirRow);
}

void TProjectsPage::ConnectActions()
{
    FActions.AddTo(FView,
                   {maAddProject, maCopyProject, maEditProject, maDeleteProject, maOpenSourceFolder,
                    maOpenOutputFolder, maCheckAllProjects, maUnCheckAllProjects,
                    maToggleProjectChecked, maMoveProjectUp, maMoveProjectDown});
    // Connects an action to a handler that takes no arguments; the move actions need a step, so
    // they get their own lambdas below.
    const auto On = [this](TMainAction A, void (TProjectsPage::*Handler)()) {
        connect(FActions[A], &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    };
    On(maAddProject, &TProjectsPage::AddProject);
    On(maCopyProject, &TProjectsPage::CopyProject);
    On(maEditProject, &TProjectsPage::EditProject);
    On(maDeleteProject, &TProjectsPage::DeleteProject);
    On(maOpenSourceFolder, &TProjectsPage::ExploreSourceFolder);
    On(maOpenOutputFolder, &TProjectsPage::ExploreOutputFolder);
    On(maToggleProjectChecked, &TProjectsPage::ToggleSelectedChecked);
    connect(FActions[maMoveProjectUp], &QAction::triggered, this, [this] { MoveSelectedBy(-1); });
    connect(FActions[maMoveProjectDown], &QAction::triggered, this, [this] { MoveSelectedBy(1); });
    connect(FActions[maCheckAllProjects], &QAction::triggered, this, [this] {
        // Checking or unchecking all changes the count, so the view is refreshed afterwards.
        FState.Projects.CheckAll();
        UpdateProjectsView();
    });
    connect(FActions[maUnCheckAllProjects], &QAction::triggered, this, [this] {
        FState.Projects.UnCheckAll();
        UpdateProjectsView();
    });
}

void TProjectsPage::LoadControls()
{
    FGroupFilter->clear();
    FGroupFilter->addItems(FState.Groups);
    // indexOf gives -1 for a filter that is no longer among the groups, and std::max turns that
    // into item 0, which SaveControls stores as AllProjectsItem.
    FGroupFilter->setCurrentIndex(std::max(0, int(FState.Groups.indexOf(FState.GroupFilter))));
    FOutDirEdit->setText(FState.OutDir);
    UpdateProjectsView();
}

void TProjectsPage::SaveControls() const
{
    // Item 0 is saved as AllProjectsItem rather than its shown text.
    FState.GroupFilter =
        FGroupFilter->currentIndex() > 0 ? FGroupFilter->currentText() : AllProjectsItem;
    FState.OutDir = FOutDirEdit->text();
}

QList<int> TProjectsPage::ColumnWidths() const
{
    return ::ColumnWidths(FView);
}

void TProjectsPage::RestoreColumns(const QList<int> &Widths)
{
    RestoreColumnWidths(FView, Widths);
}

QString TProjectsPage::OutDir() const
{
    return FOutDirEdit->text();
}

TZIPProject *TProjectsPage::GetSelectedProject() const
{
    return FModel->Project(SelectedRow(FView));
}

void TProjectsPage::UpdateProjectsView()
{
    UpdateProjectActions();
    // The count covers the checked projects among the visible ones only.
    FCountLabel->setText(CheckedCountText(FState.Projects.CheckedVisibleCount()));
}

void TProjectsPage::UpdateProjectActions()
{
    // SelectedRow below 0 means nothing is selected.
    const bool Selected = SelectedRow(FView) >= 0;
    for (TMainAction A :
         {maCopyProject, maEditProject, maDeleteProject, maOpenSourceFolder, maOpenOutputFolder,
          maToggleProjectChecked, maMoveProjectUp, maMoveProjectDown})
        FActions[A]->setEnabled(Selected);
}

void TProjectsPage::RebuildGroupItems()
{
    // The current choice is saved first, because clear() loses it. It is then found again by name,
    // and a group missing from the rebuilt list falls back to item 0.
    FState.GroupFilter =
        FGroupFilter->currentIndex() > 0 ? FGroupFilter->currentText() : AllProjectsItem;
    FState.RebuildGroups();
    FGroupFilter->clear();
    FGroupFilter->addItems(FState.Groups);
    FGroupFilter->setCurrentIndex(std::max(0, int(FState.Groups.indexOf(FState.GroupFilter))));
}

void TProjectsPage::ApplyGroupFilter(int Item)
{
    // An empty Group shows every project. Choosing "Tools" hides each project whose group is not
    // exactly "Tools".
    const QString Group = Item > 0 ? FGroupFilter->itemText(Item) : QString();
    // Loops over the whole list, hidden projects included, so projects hidden by an earlier filter
    // can show again.
    for (int I = 0; I < FState.Projects.Count(); ++I) {
        TZIPProject *Project = FState.Projects.GetProject(I);
        FState.Projects.SetProjectVisibility(Project,
                                             Group.isEmpty() || Project->GroupName() == Group);
    }
    FState.GroupFilter = Item > 0 ? Group : AllProjectsItem;
    UpdateProjectsView();
}

QString TProjectsPage::ChosenGroup() const
{
    // Item 0 gives an empty group, so a project added under the all-projects item gets no group.
    return FGroupFilter->currentIndex() > 0 ? FGroupFilter->currentText() : QString();
}

// Warns by itself when it finds a clash. Except lets the project being edited keep its own name.
bool TProjectsPage::ProjectExists(const QString &Name, const TZIPProject *Except)
{
    const TZIPProject *Found = FState.Projects.FindProject(Name);
    if (!Found || Found == Except)
        return false;
    FForm.Warning(QStringLiteral("Project \"%1\" already exists.").arg(Name));
    return true;
}

void TProjectsPage::AddNew(std::unique_ptr<TZIPProject> Project)
{
    // With no exception, any project of that name blocks the add: the warning is shown and the new
    // project is freed on return.
    if (ProjectExists(Project->ProjectName(), nullptr))
        return;
    const int Index = FState.Projects.AddProject(std::move(Project));
    UpdateProjectsView();
    // AddProject returns an index in the whole list, which is turned into a row of the visible
    // order for the selection.
    SelectRow(FView, FState.Projects.VisibleIndexOf(FState.Projects.GetProject(Index)));
}

void TProjectsPage::AddProject()
{
    // Without an editor the action does nothing.
    if (!FEditor)
        return;
    auto Project = std::make_unique<TZIPProject>();
    if (FEditor->AddProject(*Project, OutDir(), ChosenGroup()))
        AddNew(std::move(Project));
}

void TProjectsPage::CopyProject()
{
    const TZIPProject *Selected = GetSelectedProject();
    if (!FEditor || !Selected)
        return;
    auto Copy = std::make_unique<TZIPProject>(*Selected);
    // The copy loses its name, so the user must give it a new one; true titles the dialog "Add New
    // Project".
    Copy->SetProjectName(QString());
    if (FEditor->EditProject(*Copy, OutDir(), true))
        AddNew(std::move(Copy));
}

void TProjectsPage::EditProject()
{
    TZIPProject *Selected = GetSelectedProject();
    if (!FEditor || !Selected)
        return;
    // The dialog edits a copy, so a cancelled edit or a name clash leaves the listed project as it
    // was.
    auto Copy = std::make_unique<TZIPProject>(*Selected);
    // Selected is passed as the exception, so keeping the same name is allowed.
    if (!FEditor->EditProject(*Copy, OutDir(), false) ||
        ProjectExists(Copy->ProjectName(), Selected))
        return;
    FState.Projects.ReplaceProject(Selected, Copy);
    UpdateProjectsView();
}

void TProjectsPage::DeleteProject()
{
    TZIPProject *Selected = GetSelectedProject();
    if (!Selected)
        return;
    if (!FForm.Confirm(
            QStringLiteral("Delete Project"),
            QStringLiteral("Delete \"%1\".\"\r\n\r\nAre you sure?").arg(Selected->ProjectName())))
        return;
    // Runs only after the user confirms in the dialog above.
    FState.Projects.RemoveProject(Selected);
    UpdateProjectsView();
}

void TProjectsPage::MoveProject(int From, int To)
{
    TZIPProject *Moved = FModel->Project(From);
    TZIPProject *Target = FModel->Project(To);
    // A row outside the table on either side leaves the list as it is.
    if (!Moved || !Target)
        return;
    // The view would follow the moved project; after a drop the selection stays at its
    // row index.
    const int Row = SelectedRow(FView);
    FState.Projects.MoveProject(Moved, Target);
    // With row 2 selected, dropping row 5 onto row 1 leaves row 2 selected, whichever project is
    // now there.
    SelectRow(FView, Row);
    UpdateProjectsView();
}

void TProjectsPage::MoveSelectedBy(int Step)
{
    MoveSelectedRowsBy(*FView, Step, [this, Step](const QList<int> &Rows) {
        // The drop of the project onto its neighbour, which passes over the projects the
        // group filter hides between them as a drag would; none at either end.
        const TZIPProject *Moved = FModel->Project(Rows.first());
        // At the ends the target row is outside the table (row 0 with Step -1 targets row -1), so
        // MoveProject leaves the list as it is.
        MoveProject(Rows.first(), Rows.first() + Step);
        // Returns the moved project's new row in the visible order.
        return FState.Projects.VisibleIndexOf(Moved);
    });
}

void TProjectsPage::ToggleSelectedChecked()
{
    // Goes through setData, so the list change and the OnCheckToggled refresh happen as for a
    // click on the box.
    const int Row = SelectedRow(FView);
    const TZIPProject *Project = FModel->Project(Row);
    if (Project)
        FModel->setData(FModel->index(Row, 0), Project->Checked() ? Qt::Unchecked : Qt::Checked,
                        Qt::CheckStateRole);
}

void TProjectsPage::ExploreSourceFolder()
{
    const TZIPProject *Project = FModel->Project(SelectedRow(FView));
    // A project with no source folder opens nothing.
    if (Project && !Project->SourceFolder().isEmpty())
        OpenFolderOrSay(this, Project->SourceFolder());
}

void TProjectsPage::ExploreOutputFolder()
{
    const TZIPProject *Project = FModel->Project(SelectedRow(FView));
    if (!Project)
        return;
    // Uses the text now in the output folder field for {OutDir}, not the saved FState.OutDir.
    const QString Folder = GetProjectOutputFolder(*Project, OutDir());
    if (!Folder.isEmpty())
        OpenFolderOrSay(this, Folder);
}

void TProjectsPage::BrowseOutDir()
{
    const QString Folder =
        TUiSeam::Current().ExistingDirectory(this, QStringLiteral("Output Folder"), OutDir());
    // An empty answer leaves the field unchanged.
    if (!Folder.isEmpty())
        FOutDirEdit->setText(Folder);
}
