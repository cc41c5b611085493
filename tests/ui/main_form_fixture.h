// A main window over a settings folder of its own, with the fake seam and an editor
// that answers without a dialog: what the window tests share.
#pragma once

#include "records/zip_project.h"
#include "startup/command_line.h"
#include "support/fake_ui_seam.h"
#include "support/qt_print.h"
#include "ui/bw_actions.h"
#include "ui/bw_main_form.h"
#include "ui/list_page_parts.h"
#include "ui/project_editor.h"
#include "ui/projects_page.h"
#include "ui/run_panel.h"
#include "ui/zip_files_page.h"
#include "ui/zip_list_model.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace bwtest
{

// Answers AddProject / EditProject with Fill's result after Fill changed the project.
class TFakeEditor : public TProjectEditor
{
  public:
    std::function<bool(TZIPProject &)> Fill = [](TZIPProject &) { return false; };
    QStringList Calls;

    bool AddProject(TZIPProject &Project, const QString &, const QString &GroupName) override
    {
        Calls << QStringLiteral("Add:") + GroupName;
        Project = TZIPProject();
        Project.SetGroupName(GroupName);
        return Fill(Project);
    }
    bool EditProject(TZIPProject &Project, const QString &, bool NewProject) override
    {
        Calls << (NewProject ? QStringLiteral("New:") : QStringLiteral("Edit:")) +
                     Project.ProjectName();
        return Fill(Project);
    }
};

// Processes events until Done or the time is up; true when Done.
inline bool WaitUntil(const std::function<bool()> &Done, int Ms = 20000)
{
    QDeadlineTimer Deadline(Ms);
    while (!Done()) {
        if (Deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One project line set: name, group, checked, source folder.
struct TProjectSpec {
    QString Name;
    QString Group;
    bool Checked = false;
};

class MainFormTest : public ::testing::Test
{
  protected:
    QTemporaryDir Dir;
    TFakeUiSeam Seam;
    TFakeEditor *Editor = nullptr;
    std::unique_ptr<TBWMainForm> Form;

    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    // Writes bw.ini with the projects (each archiving *.txt of src/ into out/ when an
    // output folder is given) and Extra lines.
    void WriteSettings(const QList<TProjectSpec> &Projects, const QString &OutDir,
                       const QStringList &Extra = {})
    {
        QDir().mkpath(Path(QStringLiteral("src")));
        QFile Source(Path(QStringLiteral("src/a.txt")));
        ASSERT_TRUE(Source.open(QIODevice::WriteOnly));
        Source.write("some text\n");
        Source.close();
        QStringList Lines{QStringLiteral("ZIPProjectsN=%1").arg(Projects.size())};
        for (int I = 0; I < Projects.size(); ++I) {
            const QString P = QStringLiteral("ZIPProjects[%1].").arg(I + 1);
            Lines << P + QStringLiteral("ProjectName=") + Projects[I].Name;
            if (!Projects[I].Group.isEmpty())
                Lines << P + QStringLiteral("GroupName=") + Projects[I].Group;
            Lines << P + QStringLiteral("Version=1.0.0.1") << P + QStringLiteral("VerAutoInc=1")
                  << P + QStringLiteral("SourceFolder=") + Path(QStringLiteral("src"))
                  << P + QStringLiteral("SourceFilesN=1")
                  << P + QStringLiteral("SourceFiles[1]=*.txt")
                  << P + QStringLiteral("OutputFolder={OutDir}")
                  << P + QStringLiteral("ZIPFileName={ProjectName}_{Ver}.zip")
                  << P + QStringLiteral("Checked=") + (Projects[I].Checked ? "1" : "0")
                  << P + QStringLiteral("Visible=1");
        }
        if (!OutDir.isEmpty())
            Lines << QStringLiteral("OutDir=") + OutDir;
        Lines << Extra;
        QFile File(Path(QStringLiteral("bw.ini")));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }

    // The window over this folder, with Args after "-settingsdir DIR"; its layout file
    // (window.ini) lies in the folder too. Its state is loaded unless Loaded is false.
    void MakeForm(const QStringList &Args = {}, bool Loaded = true)
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(Path(QStringLiteral("state"))));
        ResetSettingsLocation(QStringList{QStringLiteral("-settingsdir"), Dir.path()} + Args);
        Form = std::make_unique<TBWMainForm>();
        auto Fake = std::make_unique<TFakeEditor>();
        Editor = Fake.get();
        Form->SetProjectEditor(std::move(Fake));
        if (Loaded)
            Form->WaitForLoad();
    }

    void TearDown() override
    {
        Form.reset();
        ResetSettingsLocation();
        qunsetenv("XDG_STATE_HOME");
    }

    // The text of a state file in the folder ("bw.ini", "ziplist.txt").
    QByteArray Stored(const QString &Name) const
    {
        QFile File(Path(Name));
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }

    QAction *Action(TMainAction A) const { return Form->Actions()[A]; }
    TProjectsPage &Projects() const { return Form->ProjectsPage(); }
    QTreeView &ProjectView() const { return Projects().View(); }
    void SelectProjectRow(int Row) const
    {
        ProjectView().setCurrentIndex(ProjectView().model()->index(Row, 0));
    }
    QStringList ProjectNames() const
    {
        QStringList Names;
        for (int I = 0; I < Form->State().Projects.Count(); ++I)
            Names << Form->State().Projects.GetProject(I)->ProjectName();
        return Names;
    }
    QStringList VisibleNames() const
    {
        QStringList Names;
        for (int I = 0; I < Form->State().Projects.VisibleCount(); ++I)
            Names << Form->State().Projects.GetVisibleProject(I)->ProjectName();
        return Names;
    }
};

// A window over two projects in two groups, Docs checked and Site not.
class TwoProjectsFormTest : public MainFormTest
{
  protected:
    void SetUp() override
    {
        WriteSettings({{QStringLiteral("Docs"), QStringLiteral("Work"), true},
                       {QStringLiteral("Site"), QStringLiteral("Web"), false}},
                      Path(QStringLiteral("out")));
        MakeForm();
    }
};

} // namespace bwtest
