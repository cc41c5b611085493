/*
 * A small modal dialog edits six fields of a project. The constructor builds a form of labelled
 * line edits with OK and Cancel, EditProject fills the edits from the project and runs the dialog,
 * and the project is written back only after OK. AddProject sets the defaults of a new project
 * before handing it to EditProject.
 */
#include "ui/edit_project_stand_in.h"

#include "records/zip_project.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

TEditProjectStandIn::TEditProjectStandIn(QWidget *Parent)
    : QDialog(Parent), TBWForm(static_cast<QWidget &>(*this))
{
    // The layout is parented to the dialog, so layout() returns it; AddField and the button row
    // cast it back to QFormLayout.
    new QFormLayout(this);
    FName = AddField(QStringLiteral("Project &Name:"), QStringLiteral("ProjectNameEdit"));
    FGroup = AddField(QStringLiteral("Project &Group:"), QStringLiteral("GroupNameEdit"));
    FSourceFolder = AddField(QStringLiteral("&Source Folder:"), QStringLiteral("SourceFolderEdit"));
    FPattern = AddField(QStringLiteral("&Files:"), QStringLiteral("SourceFilesEdit"));
    FOutputFolder = AddField(QStringLiteral("&Output Folder:"), QStringLiteral("OutputFolderEdit"));
    FZIPFileName = AddField(QStringLiteral("&ZIP Filename:"), QStringLiteral("ZIPFileNameEdit"));
    auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    static_cast<QFormLayout *>(layout())->addRow(Buttons);
    // OK goes through Accept, which checks the name first; Cancel rejects at once.
    connect(Buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Width 480, height from the size hint once every row is in.
    resize(480, sizeHint().height());
}

QLineEdit *TEditProjectStandIn::AddField(const QString &Caption, const QString &Name)
{
    auto *Edit = new QLineEdit(this);
    Edit->setObjectName(Name);
    // The accessible name is the caption without '&' and ':', e.g. "Project &Name:" gives "Project
    // Name".
    Edit->setAccessibleName(QString(Caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    static_cast<QFormLayout *>(layout())->addRow(Caption, Edit);
    return Edit;
}

void TEditProjectStandIn::Accept()
{
    // accept() runs only when CheckNotEmpty passes for the name; otherwise exec keeps the dialog
    // open with what was typed.
    if (CheckNotEmpty(FName->text(), QStringLiteral("Project Name")))
        accept();
}

bool TEditProjectStandIn::AddProject(TZIPProject &Project, const QString &OutDir,
                                     const QString &GroupName)
{
    Project.Clear();
    Project.SetGroupName(GroupName);
    Project.SetOutputFolder(QStringLiteral("{OutDir}"));
    Project.SetZIPFileName(QStringLiteral("{ProjectName}_{Ver}.zip"));
    Project.SetVersion(QStringLiteral("1.0.0.0"));
    return EditProject(Project, OutDir, true);
}

bool TEditProjectStandIn::EditProject(TZIPProject &Project, const QString &, bool NewProject)
{
    setWindowTitle(NewProject ? QStringLiteral("Add New Project") : QStringLiteral("Edit Project"));
    FName->setText(Project.ProjectName());
    FGroup->setText(Project.GroupName());
    FSourceFolder->setText(Project.SourceFolder());
    // Only the first source pattern is shown; value(0) gives an empty text when there is no
    // source.
    FPattern->setText(Project.SourceFiles().value(0));
    FOutputFolder->setText(Project.OutputFolder());
    FZIPFileName->setText(Project.ZIPFileName());
    if (exec() != QDialog::Accepted)
        return false;
    Project.SetProjectName(FName->text());
    Project.SetGroupName(FGroup->text());
    Project.SetSourceFolder(FSourceFolder->text());
    // With no source, a typed pattern is added as a new one and an empty edit adds nothing; with
    // sources, the first pattern is replaced, even by an empty text.
    if (Project.SourceCount() == 0 && !FPattern->text().isEmpty())
        Project.AddSource(FPattern->text(), true, false);
    else if (Project.SourceCount() > 0)
        Project.SourceFiles()[0] = FPattern->text();
    Project.SetOutputFolder(FOutputFolder->text());
    Project.SetZIPFileName(FZIPFileName->text());
    return true;
}
