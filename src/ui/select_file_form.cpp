/*
 * A modal dialog that edits one source line: its pattern, rename, exclusions, sub folders and junk
 * path. SetProject gives it the project and output folder that the line is judged in. Execute
 * fills the fields and runs the dialog, writing back only on OK. Each edit goes through
 * LineChanged, which shows any problem of the line, cancels a count under way and restarts a
 * single-shot timer. When the timer fires, StartCount hands TLineCounter a one-line copy of the
 * project, and LineCounted shows its result. The done override stops both the timer and the
 * counter when the dialog ends.
 */
#include "ui/select_file_form.h"

#include "ui/field_notes.h"
#include "ui/folder_prefix.h"
#include "ui/line_count.h"
#include "ui/live_feedback.h"
#include "ui/ui_seam.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
QLineEdit *NamedEdit(const QString &Name, QWidget *Parent)
{
    auto *Edit = new QLineEdit(Parent);
    Edit->setObjectName(Name);
    return Edit;
}
} // namespace

TSelectFileForm::TSelectFileForm(QWidget *Parent)
    : QDialog(Parent), TBWForm(static_cast<QWidget &>(*this)), FCounter(new TLineCounter(this))
{
    setObjectName(QStringLiteral("SelectFileForm"));
    setWindowTitle(QStringLiteral("Select File"));
    // Until SetProject replaces it, lines are judged against a project with these tag texts as
    // output folder and ZIP name.
    FProject.SetOutputFolder(QStringLiteral("{OutDir}"));
    FProject.SetZIPFileName(QStringLiteral("{ProjectName}.zip"));
    BuildControls();
    EnableDroppingFile(PatternEdit);
    connect(PatternEdit, &QLineEdit::textChanged, this, &TSelectFileForm::UpdateOKButton);
    connect(ExcludeEdit, &QLineEdit::textChanged, this, &TSelectFileForm::UpdateExcludeProblem);
    // These also fire on the setText and setChecked calls in Execute.
    for (QLineEdit *Edit : {PatternEdit, RenameEdit, ExcludeEdit})
        connect(Edit, &QLineEdit::textChanged, this, &TSelectFileForm::LineChanged);
    for (QCheckBox *Box : {SubFoldersCheckBox, JunkPathCheckBox})
        connect(Box, &QCheckBox::toggled, this, &TSelectFileForm::LineChanged);
    connect(BrowseButton, &QToolButton::clicked, this, &TSelectFileForm::BrowseButtonClick);
    // Single-shot: typing restarts it, so one count starts CountDelayMs after the last change.
    FCountTimer.setSingleShot(true);
    FCountTimer.setInterval(CountDelayMs);
    connect(&FCountTimer, &QTimer::timeout, this, &TSelectFileForm::StartCount);
    connect(FCounter, &TLineCounter::LineCounted, this, &TSelectFileForm::LineCounted);
    UpdateOKButton();
}

void TSelectFileForm::BuildControls()
{
    PatternEdit = NamedEdit(QStringLiteral("PatternEdit"), this);
    PatternEdit->setMinimumWidth(354);
    BrowseButton = new QToolButton(this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->setText(QStringLiteral("..."));
    BrowseButton->setAccessibleName(QStringLiteral("Choose a file"));
    RenameEdit = NamedEdit(QStringLiteral("RenameEdit"), this);
    ExcludeEdit = NamedEdit(QStringLiteral("ExcludeEdit"), this);
    ExcludeProblemLabel = Note(QStringLiteral("ExcludeProblemLabel"), this);
    LineProblemLabel = Note(QStringLiteral("LineProblemLabel"), this);
    CountLabel = Note(QStringLiteral("CountLabel"), this);
    SubFoldersCheckBox = new QCheckBox(QStringLiteral("Include &Sub Folders"), this);
    SubFoldersCheckBox->setObjectName(QStringLiteral("SubFoldersCheckBox"));
    JunkPathCheckBox = new QCheckBox(QStringLiteral("&Junk Path"), this);
    JunkPathCheckBox->setObjectName(QStringLiteral("JunkPathCheckBox"));

    auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setCenterButtons(true);
    OKButton = Buttons->button(QDialogButtonBox::Ok);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Enter accepts while OK is enabled.
    OKButton->setDefault(true);
    CancelButton = Buttons->button(QDialogButtonBox::Cancel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *PatternLabel = new QLabel(QStringLiteral("File Name &Pattern:"), this);
    PatternLabel->setBuddy(PatternEdit);
    auto *RenameLabel =
        new QLabel(QStringLiteral("&Rename File (leave blank if you don't want to rename):"), this);
    RenameLabel->setBuddy(RenameEdit);
    auto *ExcludeLabel = new QLabel(QStringLiteral("E&xclude Files:"), this);
    ExcludeLabel->setBuddy(ExcludeEdit);
    PatternEdit->setAccessibleName(QStringLiteral("File Name Pattern"));
    RenameEdit->setAccessibleName(QStringLiteral("Rename File"));
    ExcludeEdit->setAccessibleName(QStringLiteral("Exclude Files"));

    auto *Grid = new QGridLayout;
    Grid->addWidget(PatternLabel, 0, 0);
    auto *PatternRow = new QHBoxLayout;
    PatternRow->addWidget(PatternEdit, 1);
    PatternRow->addWidget(BrowseButton);
    Grid->addLayout(PatternRow, 0, 1);
    Grid->addWidget(LineProblemLabel, 1, 1);
    Grid->addWidget(new QLabel(QStringLiteral("Wild cards:"), this), 2, 0, Qt::AlignTop);
    Grid->addWidget(Hint(QStringLiteral("? - Match any one character\n"
                                        "* - Match 0, 1 or more characters\n"
                                        "** - Recursive directory match"),
                         PatternEdit, this),
                    2, 1);
    Grid->addWidget(RenameLabel, 3, 0, 1, 2);
    Grid->addWidget(RenameEdit, 4, 1);
    Grid->addWidget(
        Hint(QStringLiteral("Tags: {Path}, {Dir}, {File}, {Name}, {Ext}."), RenameEdit, this), 5,
        1);
    Grid->addWidget(ExcludeLabel, 6, 0);
    Grid->addWidget(ExcludeEdit, 6, 1);
    Grid->addWidget(
        Hint(QStringLiteral("Delimited by ; (semicolon).  You can use wildcards (?, *)."),
             ExcludeEdit, this),
        7, 1);
    Grid->addWidget(ExcludeProblemLabel, 8, 1);
    auto *Options = new QHBoxLayout;
    Options->addWidget(SubFoldersCheckBox);
    Options->addWidget(JunkPathCheckBox);
    Options->addStretch(1);
    Grid->addLayout(Options, 9, 1);
    Grid->addWidget(CountLabel, 10, 1);
    Grid->setColumnStretch(1, 1);

    auto *Layout = new QVBoxLayout(this);
    Layout->addWidget(new QLabel(QStringLiteral("Please, enter file name pattern."), this));
    Layout->addLayout(Grid);
    Layout->addStretch(1);
    Layout->addWidget(Buttons);

    // Tab goes through the fields top to bottom, then OK and Cancel.
    setTabOrder(PatternEdit, BrowseButton);
    setTabOrder(BrowseButton, RenameEdit);
    setTabOrder(RenameEdit, ExcludeEdit);
    setTabOrder(ExcludeEdit, SubFoldersCheckBox);
    setTabOrder(SubFoldersCheckBox, JunkPathCheckBox);
    setTabOrder(JunkPathCheckBox, OKButton);
    setTabOrder(OKButton, CancelButton);
    resize(521, 324);
}

void TSelectFileForm::SetProject(const TZIPProject &Project, const QString &OutDir)
{
    FProject = Project;
    FOutDir = OutDir;
}

bool TSelectFileForm::Execute(QString &FileName, QString &Rename, QString &Exclude,
                              bool &SubFolders, bool &JunkPath, const QString &SourceFolder)
{
    // Kept in the form FolderPrefix gives. BrowseButtonClick joins it directly before a relative
    // pattern, and DoSetInputFile passes chosen names through WithoutFolderPrefix with it.
    FSourceFolder = FolderPrefix(SourceFolder);
    PatternEdit->setText(FileName);
    RenameEdit->setText(Rename);
    ExcludeEdit->setText(Exclude);
    SubFoldersCheckBox->setChecked(SubFolders);
    JunkPathCheckBox->setChecked(JunkPath);
    // Called directly because the text and toggle signals do not fire when a value is the same as
    // before, so the notes and count would otherwise keep the state of an earlier call.
    UpdateOKButton();
    UpdateExcludeProblem();
    LineChanged();
    PatternEdit->setFocus();
    // On Cancel or close, the caller's variables are left untouched.
    if (exec() != QDialog::Accepted)
        return false;
    // Read before return, while the fields still hold the user's input.
    FileName = PatternEdit->text();
    Rename = RenameEdit->text();
    Exclude = ExcludeEdit->text();
    SubFolders = SubFoldersCheckBox->isChecked();
    JunkPath = JunkPathCheckBox->isChecked();
    return true;
}

void TSelectFileForm::done(int Result)
{
    // Every ending (OK, Cancel, close) passes here. A pending count is not started and the running
    // one is cancelled.
    FCountTimer.stop();
    FCounter->Cancel();
    QDialog::done(Result);
}

void TSelectFileForm::DoSetInputFile(QLineEdit *Edit, const QString &AFileName)
{
    // A null Edit is ignored.
    if (Edit)
        Edit->setText(WithoutFolderPrefix(AFileName, FSourceFolder));
}

void TSelectFileForm::showEvent(QShowEvent *Event)
{
    UpdateOKButton();
    QDialog::showEvent(Event);
}

void TSelectFileForm::BrowseButtonClick()
{
    // The picker starts in the source folder, at the file the pattern names.
    const QString Pattern = PatternEdit->text();
    // An absolute pattern is used as is. Otherwise it is appended: with a source folder of
    // "/data/" and a pattern of "docs/a.txt" the picker starts at "/data/docs/a.txt".
    const QString Start = QDir::isAbsolutePath(Pattern) ? Pattern : FSourceFolder + Pattern;
    const QString File = TUiSeam::Current().OpenFileName(this, QStringLiteral("Open File"), Start,
                                                         QStringLiteral("All files (*)"));
    // An empty result, as from a cancelled picker, keeps the pattern.
    if (!File.isEmpty())
        DoSetInputFile(PatternEdit, File);
}

void TSelectFileForm::UpdateOKButton()
{
    // Only an empty pattern disables OK; a pattern of spaces enables it.
    OKButton->setEnabled(!PatternEdit->text().isEmpty());
}

void TSelectFileForm::UpdateExcludeProblem()
{
    ShowNote(ExcludeProblemLabel, ExclusionProblem(ExcludeEdit->text()));
}

// The line as a project of its own: the project given, with this line alone and the
// source folder of this call.
static TZIPProject LineProject(TZIPProject Project, const QString &SourceFolder,
                               const TSourceEntry &Line)
{
    Project.SetSourceFolder(SourceFolder);
    Project.Sources() = {Line};
    return Project;
}

TSourceEntry TSelectFileForm::CurrentLine() const
{
    // The values in the order TSourceEntry takes them: pattern, sub folders, junk path, rename,
    // exclude.
    return {PatternEdit->text(), SubFoldersCheckBox->isChecked(), JunkPathCheckBox->isChecked(),
            RenameEdit->text(), ExcludeEdit->text()};
}

void TSelectFileForm::LineChanged()
{
    const TSourceEntry Line = CurrentLine();
    // An empty pattern shows an empty note rather than a problem.
    ShowNote(LineProblemLabel,
             Line.Pattern.isEmpty()
                 ? QString()
                 : SourceLineProblem(LineProject(FProject, FSourceFolder, Line), Line));
    // A count of what is no longer typed is worth nothing.
    FCounter->Cancel();
    // A count waiting on the timer is dropped too, so only the latest text can be counted.
    FCountTimer.stop();
    // With no pattern, nothing is counted and the count note is cleared.
    if (Line.Pattern.isEmpty()) {
        ShowNote(CountLabel, QString());
        return;
    }
    ShowNote(CountLabel, QStringLiteral("Counting..."));
    FCountTimer.start();
}

void TSelectFileForm::StartCount()
{
    // The fields are read again when the timer fires, so the count is of the text as it stands
    // then.
    const TSourceEntry Line = CurrentLine();
    FCounter->Start(LineProject(FProject, FSourceFolder, Line), FOutDir);
}

void TSelectFileForm::LineCounted(int, const TLineCount &Count)
{
    // The first argument is not used; every result is shown as the current count.
    ShowNote(CountLabel, QStringLiteral("Now: ") + LineCountText(Count));
}
