// The "Projects" page: the group filter, the project list with its check marks and
// reordering by drag and drop or by Ctrl+Up and Ctrl+Down, the project commands, and the
// output folder field.
//
// The page changes the projects of the state it is given; its view follows the list.
// It never starts runs, and stays fully usable during one: a run works on copies of
// its projects.
//
// Thread: the GUI thread only.
#pragma once

#include <QComboBox>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QTreeView;
class TAppState;
class TBWForm;
class TMainActions;
class TProjectEditor;
class TProjectListModel;
class TZIPProject;

// A drop-down list that says when it is about to open, so that its items can be
// rebuilt from the current groups.
class TGroupComboBox : public QComboBox
{
  public:
    using QComboBox::QComboBox;
    std::function<void()> OnAboutToShowPopup;
    void showPopup() override;
};

class TProjectsPage : public QWidget
{
  public:
    // State, Actions and Form (the window, for warnings and questions) outlive the page.
    TProjectsPage(TAppState &State, TMainActions &Actions, TBWForm &Form, QWidget *Parent);
    ~TProjectsPage() override;

    // The editor used by Add, Copy and Edit; the page does not own it.
    void SetEditor(TProjectEditor *Editor) { FEditor = Editor; }

    // Shows the state's group choice and output folder (after a load) and the projects.
    void LoadControls();
    // Puts the group choice and the output folder into the state (before a save).
    void SaveControls() const;

    // The count of checked projects and the enabling of the project commands.
    void UpdateProjectsView();

    QString OutDir() const;
    TZIPProject *GetSelectedProject() const;

    // The group filter's items rebuilt as when the drop-down opens, and a choice of
    // an item as when the user picks it.
    void RebuildGroupItems();
    void ApplyGroupFilter(int Item);

    // The list's column widths as the window's layout keeps them (list_page_parts.h).
    QList<int> ColumnWidths() const;
    void RestoreColumns(const QList<int> &Widths);

    TProjectListModel &Model() const { return *FModel; }
    QTreeView &View() const { return *FView; }
    TGroupComboBox &GroupFilter() const { return *FGroupFilter; }
    QLineEdit &OutDirEdit() const { return *FOutDirEdit; }
    QLabel &CountLabel() const { return *FCountLabel; }

  private:
    void BuildLayout();
    void ConnectActions();
    void UpdateProjectActions();
    bool ProjectExists(const QString &Name, const TZIPProject *Except);
    QString ChosenGroup() const;
    void AddProject();
    void CopyProject();
    void EditProject();
    void DeleteProject();
    void AddNew(std::unique_ptr<TZIPProject> Project);
    // A drop of row From onto row To (rows shown), by drag.
    void MoveProject(int From, int To);
    // Ctrl+Up (Step -1) and Ctrl+Down (+1): the selected project dropped onto the row
    // above or below it; the selection follows it.
    void MoveSelectedBy(int Step);
    void ToggleSelectedChecked();
    void ExploreSourceFolder();
    void ExploreOutputFolder();
    void BrowseOutDir();

    TAppState &FState;
    TMainActions &FActions;
    TBWForm &FForm;
    TProjectEditor *FEditor = nullptr;
    TProjectListModel *FModel;
    TGroupComboBox *FGroupFilter;
    QTreeView *FView;
    QLineEdit *FOutDirEdit;
    QLabel *FCountLabel;
};
