// The project editor: the modal dialog in which one project is created or changed.
//
// Contract for the caller (the main window):
// - Make one `TEditProjectForm` (owned by the caller, e.g. a member or a child of the
//   main window) and reuse it for every call; each call reloads every control from
//   the project it is given, so nothing of an earlier call shows through.
// - `AddProject(Project, OutDir, GroupName)` clears Project, gives it the defaults of a
//   new project (format "%d.%d.%d.%d", output folder "{OutDir}", archive name
//   "{ProjectName}.zip", "Overwrite" on, the group given) and runs the dialog.
// - `EditProject(Project, OutDir, NewProject)` runs the dialog on Project as it is;
//   the caption is "Add New Project" when NewProject (for "Copy..."), else "Edit
//   Project".
// - Both return true when the user closed the dialog with OK: every field of Project
//   has then been written from the controls. On false Project is exactly as it was
//   when the call began (AddProject's clearing included: it works on a copy until OK).
// - OutDir is the main window's output folder: the value of {OutDir} when the dialog
//   shows what the output folder's tags expand to. It is not stored in the project.
// - OK refuses, with a warning, and keeps the dialog open with everything typed: an
//   empty name; a project or group name with a line break or another control
//   character; a name another listed project has (asked through SetProjectLookup); a
//   password longer than the encryption takes.
// - A stored password that cannot be opened with this user's key stays stored as it
//   is unless the user types a new one.
// - "Preview..." lists what a run of the project as edited would store now, in a
//   window of its own; it writes nothing and changes nothing (see runner/preview.h).
// - What the dialog shows agrees with a run: the "Now:" lines under the output folder
//   and the archive name use the version the run would settle (extraction, then the
//   increment), and the source list's "Files Now" column counts, per line and off the
//   window's thread, what a run would store now (`TLineCounter`).
// - The fields scroll, so the dialog fits small or scaled screens with OK and Cancel
//   in sight; Ctrl+Up and Ctrl+Down move the selected source lines.
// - Message boxes and pickers go through `TUiSeam`.
//
// Thread: the GUI thread only. A run may go on meanwhile; the dialog touches only the
// project it was given (for "Edit..." and "Copy..." the caller hands it a copy).
#pragma once

#include "ui/bw_form.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QAction;
class TPreviewForm;
class TSelectFileForm;
class TSourceListModel;
class TSourceListView;
class QScrollArea;
class TLineCounter;
class TZIPProject;

class TEditProjectForm : public QDialog, public TBWForm
{
    Q_OBJECT

  public:
    explicit TEditProjectForm(QWidget *Parent = nullptr);
    ~TEditProjectForm() override;

    bool AddProject(TZIPProject &Project, const QString &OutDir, const QString &GroupName);
    bool EditProject(TZIPProject &Project, const QString &OutDir, bool NewProject);

    // The listed project of a name, or null: OK refuses a name that another project has
    // (the project being edited, the same identity, aside; for a new project or a copy
    // every listed one counts). Without it, names are not compared.
    using TProjectLookup = std::function<const TZIPProject *(const QString &Name)>;
    void SetProjectLookup(TProjectLookup Lookup) { FProjectLookup = std::move(Lookup); }

    // The pattern dialog that "Add..." and "Edit..." open, owned by this dialog.
    TSelectFileForm &SelectFileForm() const { return *FSelectFileForm; }
    // The preview window that "Preview..." opens, owned by this dialog.
    TPreviewForm &PreviewForm() const { return *FPreviewForm; }
    TSourceListModel &SourceModel() const { return *FSourceModel; }
    // A count of the source lines is due or going: the "Files Now" column may change.
    bool CountPending() const;
    // The source list's own drag and drop: moves the selected rows as one block to
    // the place of Row (-1: the end), then selects nothing.
    void MoveSelectedRows(int Row);

  protected:
    // A file dropped on the source list: the new row gets a path relative to the
    // source folder where the file lies inside it, no rename or exclusion, "No", "No".
    void DoInputFileItemAdded(QAbstractItemView *ListView, const QString &AFileName,
                              int Row) override;
    void showEvent(QShowEvent *Event) override;

  private:
    // Fields scroll; the dialog takes this size, or less where the screen is smaller.
    static constexpr QSize PreferredSize{780, 840};

    void BuildControls();
    void FitToScreen();
    void EnsureFocusVisible(QWidget *Old, QWidget *Now);
    QWidget *BuildVersionBox();
    QWidget *BuildSourceBox();
    QWidget *BuildOutputBox();
    void ConnectControls();
    void ConnectCount();
    void StartCount();
    bool RunDialog(TZIPProject &Project, const QString &OutDir);
    void LoadControls(const TZIPProject &Project);
    void SaveControls(TZIPProject &Project) const;
    // The project as the controls show it now.
    TZIPProject EditedProject() const;

    void OKButtonClick();
    // The reason OK is refused, after which Field has the focus with its text
    // selected; empty when the dialog may close.
    QString RefusalOnOK(QLineEdit *&Field) const;
    void AutoIncrementClick(bool Checked);
    void ExtractVersionCheckClick(bool Checked);
    void ShowPasswordClick(bool Checked);
    // While files are deleted after archiving, archives are always tested: the box shows
    // that, and the project's own choice comes back when deleting is turned off.
    void ShowTestArchive();
    void SelectionChanged();
    void AddSourceClick();
    void EditSourceClick();
    void DeleteSourceClick();
    void PasteSources();
    void SourceFolderExploreClick();
    void SourceFolderBrowseClick();
    void OutputFolderExploreClick();
    void OutputFolderBrowseClick();
    void VersionFileExploreClick();
    void VersionFileBrowseClick();
    void ExtractVersionClick();
    void PreviewClick();
    void SettleVersion();
    void UpdateFeedback();

    QString ExpandedOutputFolder() const;
    QString ResolvedVersionFile() const;
    void ExtractError(const QString &Text);

    QString FOutDir;
    QString FLoadedPassword;
    bool FTestArchive = false; // the project's own choice, whatever deleting forces
    TProjectLookup FProjectLookup;
    bool FNewProject = false;
    quint64 FEditedIdentity = 0;
    bool FLoading = false;
    // The version a run would give the archives now, or why its version step fails.
    QString FSettledVersion;
    QString FVersionError;
    QTimer FCountTimer;
    TSelectFileForm *FSelectFileForm;
    TPreviewForm *FPreviewForm;
    TSourceListModel *FSourceModel;
    TLineCounter *FCounter;

    // Controls carry object names of the same words, for tests.
    QLineEdit *ProjectNameEdit;
    QLineEdit *GroupNameEdit;
    QLineEdit *SourceFolderEdit;
    QPushButton *SourceFolderExploreButton;
    QPushButton *SourceFolderBrowseButton;
    QLineEdit *VersionEdit;
    QCheckBox *AutoIncrementCheckBox;
    QCheckBox *ExtractVersionCheckBox;
    QRadioButton *RegExpRadioButton;
    QLineEdit *RegExpEdit;
    QLabel *RegExpProblemLabel;
    QRadioButton *ExeFileRadioButton;
    QComboBox *VersionFormatComboBox;
    QLineEdit *VersionFileEdit;
    QPushButton *ExtractVersionButton;
    QPushButton *VersionFileExploreButton;
    QPushButton *VersionFileBrowseButton;
    TSourceListView *SourceListView;
    QAction *AddSourceAction;
    QAction *EditSourceAction;
    QAction *DeleteSourceAction;
    QAction *PasteSourceAction;
    QAction *MoveUpAction;
    QAction *MoveDownAction;
    QPushButton *AddSourceButton;
    QPushButton *EditSourceButton;
    QPushButton *DeleteSourceButton;
    QCheckBox *DeleteAddedFilesCheckBox;
    QCheckBox *TestArchiveCheckBox;
    QLineEdit *ExcludeEdit;
    QLabel *ExcludeProblemLabel;
    QLineEdit *OutputFolderEdit;
    QLabel *OutputFolderNowLabel;
    QPushButton *OutputFolderExploreButton;
    QPushButton *OutputFolderBrowseButton;
    QLineEdit *ZIPFileNameEdit;
    QLabel *ZIPFileNameNowLabel;
    QCheckBox *OverwriteCheckBox;
    QCheckBox *OnlyChangedCheckBox; // enabled while Overwrite is off
    QLineEdit *PasswordEdit;
    QLabel *PasswordNoteLabel;
    QCheckBox *ShowPasswordCheckBox;
    QPushButton *PreviewButton;
    QPushButton *OKButton;
    QPushButton *CancelButton;
    QScrollArea *FieldsArea;
};
