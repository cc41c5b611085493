// The file pattern dialog: one source line of a project (pattern, rename template,
// exclusions, "Include Sub Folders", "Junk Path"), entered or changed.
//
// Made once and reused: every `Execute` sets all controls and the source folder anew.
// A file picked with "..." or dropped on the pattern edit becomes a path relative to
// the source folder when it lies inside it (`WithoutFolderPrefix`); of several files
// dropped at once the last remains. The picker goes through `TUiSeam`.
//
// Thread: the GUI thread only.
#pragma once

#include "ui/bw_form.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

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

    // The source folder of the current call, "/" at its end unless empty.
    const QString &SourceFolder() const { return FSourceFolder; }

  protected:
    // Puts Path into Edit, relative to the source folder where it lies inside it.
    void DoSetInputFile(QLineEdit *Edit, const QString &AFileName) override;
    void showEvent(QShowEvent *Event) override;

  private:
    void BuildControls();
    void BrowseButtonClick();
    void UpdateOKButton();
    void UpdateExcludeProblem();

    // Controls carry object names of the same words, for tests.
    QLineEdit *PatternEdit;
    QToolButton *BrowseButton;
    QLineEdit *RenameEdit;
    QLineEdit *ExcludeEdit;
    QLabel *ExcludeProblemLabel;
    QCheckBox *SubFoldersCheckBox;
    QCheckBox *JunkPathCheckBox;
    QPushButton *OKButton;
    QPushButton *CancelButton;
    QString FSourceFolder;
};
