// The file pattern dialog: one source line of a project (pattern, rename template,
// exclusions, "Include Sub Folders", "Junk Path"), entered or changed.
//
// Made once and reused: every `Execute` sets all controls and the source folder anew.
// A file picked with "..." or dropped on the pattern edit becomes a path relative to
// the source folder when it lies inside it (`WithoutFolderPrefix`); of several files
// dropped at once the last remains. The picker goes through `TUiSeam`.
//
// While the user types, the dialog says how many files the line would store now and
// their total size, counted off the window's thread by the run's own selection
// (`TLineCounter`) in the project given with SetProject; a change of any field drops
// the count going and starts another shortly after. It warns at once when the source
// folder does not exist and when the pattern or the rename template would give entry
// names that lead out of the archive's folder ("..").
//
// Thread: the GUI thread only.
#pragma once

#include "records/zip_project.h"
#include "ui/bw_form.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TLineCounter;
struct TLineCount;

class TSelectFileForm : public QDialog, public TBWForm
{
    Q_OBJECT

  public:
    explicit TSelectFileForm(QWidget *Parent = nullptr);

    // Shows the dialog modally with the values given. Returns true when the user
    // closed it with OK; only then are the five in/out values replaced by the
    // dialog's. SourceFolder: the project's source folder, may be empty.
    bool Execute(QString &FileName, QString &Rename, QString &Exclude, bool &SubFolders,
                 bool &JunkPath, const QString &SourceFolder);

    // The project the line belongs to, as the editor shows it now (its exclusions,
    // archive name and output folder count too), and the value of {OutDir}; the source
    // folder is Execute's. Until set: a new project with no other line.
    void SetProject(const TZIPProject &Project, const QString &OutDir);

    // The source folder of the current call, "/" at its end unless empty.
    const QString &SourceFolder() const { return FSourceFolder; }

    // How long typing must pause before a count starts.
    static constexpr int CountDelayMs = 250;

  public Q_SLOTS:
    void done(int Result) override;

  protected:
    // Puts Path into Edit, relative to the source folder where it lies inside it.
    void DoSetInputFile(QLineEdit *Edit, const QString &AFileName) override;
    void showEvent(QShowEvent *Event) override;

  private:
    void BuildControls();
    void BrowseButtonClick();
    void UpdateOKButton();
    void UpdateExcludeProblem();
    TSourceEntry CurrentLine() const;
    // The warnings of the line, and a new count after the pause.
    void LineChanged();
    void StartCount();
    void LineCounted(int Line, const TLineCount &Count);

    // Controls carry object names of the same words, for tests.
    QLineEdit *PatternEdit;
    QToolButton *BrowseButton;
    QLineEdit *RenameEdit;
    QLineEdit *ExcludeEdit;
    QLabel *ExcludeProblemLabel;
    QLabel *LineProblemLabel;
    QLabel *CountLabel;
    QCheckBox *SubFoldersCheckBox;
    QCheckBox *JunkPathCheckBox;
    QPushButton *OKButton;
    QPushButton *CancelButton;
    QString FSourceFolder;
    TZIPProject FProject;
    QString FOutDir;
    TLineCounter *FCounter;
    QTimer FCountTimer;
};
