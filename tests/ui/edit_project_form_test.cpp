/*
 * Tests of the project editor dialog, driven through its widgets found by object name: a step
 * queued with bwtest::WhenShown runs on the open modal dialog and must close it, and EditProject
 * or AddProject returns true only for an accepted OK. Most tests fill a TZIPProject with
 * FillProject and compare Describe texts, so they can check that Cancel leaves the caller's
 * project alone and OK writes every control back. The TFakeUiSeam inside TEditor records message
 * boxes, file pickers and opened folders in place of real windows, so tests read those lists after
 * the call. Further groups cover the source list (pattern dialog, drag moves, keys, drops, paste),
 * version extraction from files in a temporary folder, the "Now" labels, reachability on small
 * screens and the preview window.
 */
#include "records/state_text.h"
#include "records/zip_project.h"
#include "support/access_keys.h"
#include "support/english_numbers.h"
#include "support/fake_ui_seam.h"
#include "support/files.h"
#include "support/modal.h"
#include "support/qt_print.h"
#include "support/screenshot.h"
#include "support/source_entry_print.h"
#include "ui/edit_project_form.h"
#include "ui/preview_form.h"
#include "ui/project_editor.h"
#include "ui/select_file_form.h"
#include "ui/source_list_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

using bwtest::Child;

namespace
{

// Every field of a project as one text, so that "unchanged" is one comparison.
QString Describe(const TZIPProject &P)
{
    // The project fields go in a fixed order, one per line; flags become "0" or "1" through
    // QString::number and the extraction mode its enum's integer, so two projects give equal texts
    // only when every listed field matches.
    QStringList S{P.ProjectName(),
                  P.GroupName(),
                  P.Version(),
                  QString::number(P.VerAutoInc()),
                  QString::number(P.VerExtract()),
                  QString::number(int(P.VerExtractMode())),
                  P.VerRegExp(),
                  P.VerFormat(),
                  P.VerFileName(),
                  P.SourceFolder(),
                  QString::number(P.DeleteAddedFiles()),
                  QString::number(P.TestArchive()),
                  P.ExcludeFiles(),
                  P.OutputFolder(),
                  P.ZIPFileName(),
                  P.ZIPPassword(),
                  QString::number(P.Overwrite()),
                  QString::number(P.OnlyChanged())};
    // Each source adds one more line after the project fields, its five fields joined by '|':
    // FillProject's first source gives "*.dll|{Name}|a*|1|0". Because rows follow in list order, a
    // reordered source list also makes the texts differ.
    for (const TSourceEntry &Source : P.Sources())
        S << QStringList{Source.Pattern, Source.Rename, Source.Excludes,
                         QString::number(Source.SubFolders), QString::number(Source.JunkPath)}
                 .join(u'|');
    // Newline as the outer separator keeps fields apart, so an empty field still changes the text.
    return S.join(u'\n');
}

// Gives most text fields a value that differs from the new-project defaults, and turns Auto
// Increment and Only Changed on; Overwrite, Extract Version, Test Archive and Delete Added Files
// are not set, and the tests below rely on Overwrite and Test Archive being off here.
void FillProject(TZIPProject &P)
{
    P.SetProjectName(QStringLiteral("Tool"));
    P.SetGroupName(QStringLiteral("Builds"));
    P.SetVersion(QStringLiteral("1.0"));
    P.SetVerAutoInc(true);
    P.SetVerRegExp(QStringLiteral("\\d+\\.\\d+"));
    P.SetVerFormat(QStringLiteral("%d.%d"));
    P.SetVerFileName(QStringLiteral("ver.txt"));
    P.SetSourceFolder(QStringLiteral("/src"));
    // Arguments in TSourceEntry order after the pattern: sub-folders on, junk path off, rename
    // "{Name}", excludes "a*"; the dialog tests read these back as "*.dll", "{Name}" and "1".
    P.AddSource(QStringLiteral("*.dll"), true, false, QStringLiteral("{Name}"),
                QStringLiteral("a*"));
    // Second row with sub-folders off and junk path on and no rename or excludes; ChangeEverything
    // deletes row 0, so this is the row OKWritesEveryFieldBack expects to survive.
    P.AddSource(QStringLiteral("doc/*.txt"), false, true);
    P.SetExcludeFiles(QStringLiteral("*.tmp"));
    P.SetOutputFolder(QStringLiteral("{OutDir}/tool"));
    // With Auto Increment on and version "1.0", the Now label shows this name as "Tool-1.1.zip".
    P.SetZIPFileName(QStringLiteral("{ProjectName}-{Ver}.zip"));
    P.SetZIPPassword(QStringLiteral("secret"));
    P.SetOnlyChanged(true);
}

// The editor with the widgets a test works, found by their object names.
struct TEditor {
    // Declared before Form, so the seam is built before the dialog and destroyed after it, and
    // exists for the form's whole lifetime.
    TFakeUiSeam Seam; // no test ever waits on a real message box
    TEditProjectForm Form;
    // Looks a child up by object name and type; when the lookup fails, EXPECT_TRUE records a
    // failure that carries the object name, so the missing widget is named in the output.
    template <typename T> T *W(const char *Name)
    {
        T *Widget = Child<T>(Form, Name);
        EXPECT_TRUE(Widget) << Name;
        return Widget;
    }
    QLineEdit *Edit(const char *Name) { return W<QLineEdit>(Name); }
    QCheckBox *Check(const char *Name) { return W<QCheckBox>(Name); }
    // Taking QAbstractButton lets one helper press push buttons and check boxes alike; click()
    // emits clicked and toggled as a user's press would.
    void Click(const char *Name) { W<QAbstractButton>(Name)->click(); }
    QTreeView *List() { return W<QTreeView>("SourceListView"); }
    // Reads the form's list model rather than the project, so inside a step it shows the row order
    // before OK writes anything back.
    QStringList Patterns()
    {
        QStringList Out;
        for (const TSourceEntry &Row : Form.SourceModel().Rows())
            Out << Row.Pattern;
        return Out;
    }
    // Clears first so only the given rows end up selected; indexes are 0-based and each is
    // selected as a whole row, and an empty list just leaves no selection.
    void Select(std::initializer_list<int> Rows)
    {
        List()->clearSelection();
        for (int Row : Rows)
            List()->selectionModel()->select(Form.SourceModel().index(Row, 0),
                                             QItemSelectionModel::Select |
                                                 QItemSelectionModel::Rows);
    }
    // Edits Project with Step run on the open dialog; Step must close it.
    bool Run(TZIPProject &Project, std::function<void()> Step, bool NewProject = false)
    {
        // The step has to be queued before the call because EditProject blocks in the dialog's
        // event loop until the dialog closes; "/out" is what {OutDir} expands to in the Now labels
        // and the explore buttons.
        bwtest::WhenShown(Form, std::move(Step));
        return Form.EditProject(Project, QStringLiteral("/out"), NewProject);
    }
};

TEST(EditProjectForm, ANewProjectGetsTheDefaultsAndCancelLeavesTheCallersProject)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    const QString Before = Describe(Project);
    QStringList Shown;
    // Records the caption and the defaults the dialog shows for a new project, then cancels; the
    // values are checked after AddProject returns.
    bwtest::WhenShown(E.Form, [&] {
        Shown << E.Form.windowTitle() << E.W<QComboBox>("VersionFormatComboBox")->currentText()
              << E.Edit("OutputFolderEdit")->text() << E.Edit("ZIPFileNameEdit")->text()
              << E.Edit("GroupNameEdit")->text() << E.Edit("ProjectNameEdit")->text()
              << QString::number(E.Check("OverwriteCheckBox")->isChecked())
              << QString::number(E.Form.SourceModel().rowCount());
        E.Click("CancelButton");
    });
    // Cancel on Add returns false and leaves FillProject's values in place, even though the dialog
    // showed defaults rather than those values.
    EXPECT_FALSE(E.Form.AddProject(Project, QStringLiteral("/out"), QStringLiteral("Nightly")));
    // Expected defaults: format with four numbers, output folder just {OutDir}, archive named
    // after the project, the group passed in, an empty name, Overwrite on and no source rows.
    EXPECT_EQ(Shown, (QStringList{"Add New Project", "%d.%d.%d.%d", "{OutDir}", "{ProjectName}.zip",
                                  "Nightly", "", "1", "0"}));
    EXPECT_EQ(Describe(Project), Before);

    bwtest::WhenShown(E.Form, [&] {
        E.Edit("ProjectNameEdit")->setText(QStringLiteral("New"));
        E.Click("OKButton");
    });
    // OK on Add replaces the whole project: the typed name plus the defaults, so FillProject's
    // sources and password are gone afterwards.
    ASSERT_TRUE(E.Form.AddProject(Project, QStringLiteral("/out"), QStringLiteral("Nightly")));
    EXPECT_EQ(Project.ProjectName(), QStringLiteral("New"));
    EXPECT_EQ(Project.GroupName(), QStringLiteral("Nightly"));
    EXPECT_EQ(Project.VerFormat(), QStringLiteral("%d.%d.%d.%d"));
    EXPECT_EQ(Project.OutputFolder(), QStringLiteral("{OutDir}"));
    EXPECT_EQ(Project.ZIPFileName(), QStringLiteral("{ProjectName}.zip"));
    EXPECT_TRUE(Project.Overwrite());
    EXPECT_EQ(Project.SourceCount(), 0);
    EXPECT_TRUE(Project.ZIPPassword().isEmpty());
}

TEST(EditProjectForm, TheCaptionFollowsTheCall)
{
    TEditor E;
    TZIPProject Project;
    QStringList Captions;
    // The same form is opened twice, once per flag; the caption depends only on the NewProject
    // argument, and Run's result is not needed here.
    for (bool NewProject : {true, false})
        E.Run(
            Project,
            [&] {
                Captions << E.Form.windowTitle();
                E.Click("CancelButton");
            },
            NewProject);
    EXPECT_EQ(Captions, (QStringList{"Add New Project", "Edit Project"}));
}

// Changes every control to another value than FillProject's.
void ChangeEverything(TEditor &E)
{
    E.Edit("ProjectNameEdit")->setText(QStringLiteral("Other"));
    E.Edit("GroupNameEdit")->setText(QStringLiteral("G2"));
    E.Edit("VersionEdit")->setText(QStringLiteral("2.5"));
    E.Check("ExtractVersionCheckBox")->setChecked(true);
    // Selects file-version extraction over the regular expression; OKWritesEveryFieldBack expects
    // TVerExtractMode::ExeFile.
    E.W<QRadioButton>("ExeFileRadioButton")->setChecked(true);
    E.Edit("RegExpEdit")->setText(QStringLiteral("v(\\d+)"));
    E.W<QComboBox>("VersionFormatComboBox")->setEditText(QStringLiteral("?%d.?%d.?%d.%d"));
    E.Edit("VersionFileEdit")->setText(QStringLiteral("bin/tool.exe"));
    E.Edit("SourceFolderEdit")->setText(QStringLiteral("/src2"));
    // Row 0 is FillProject's "*.dll" row, so one source row is left.
    E.Select({0});
    E.Click("DeleteSourceButton");
    E.Check("TestArchiveCheckBox")->setChecked(true); // before deleting fixes it
    E.Check("DeleteAddedFilesCheckBox")->setChecked(true);
    E.Edit("ExcludeEdit")->setText(QStringLiteral("*.bak"));
    E.Edit("OutputFolderEdit")->setText(QStringLiteral("/tmp/o"));
    E.Edit("ZIPFileNameEdit")->setText(QStringLiteral("x.zip"));
    E.Edit("PasswordEdit")->setText(QStringLiteral("new secret"));
    // Done while Overwrite is still off and the box is enabled, so the change is the user's own;
    // Expected leaves Only Changed at its default.
    E.Check("OnlyChangedCheckBox")->setChecked(false);
    E.Check("OverwriteCheckBox")->setChecked(true);
}

TEST(EditProjectForm, CancelAfterEditingEveryFieldLeavesTheProjectAsItWas)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    const QString Before = Describe(Project);
    // First run cancels with the button, second with Escape, which a QDialog turns into reject;
    // the form is reused, so the second open reloads the project unchanged by the first.
    EXPECT_FALSE(E.Run(Project, [&] {
        ChangeEverything(E);
        E.Click("CancelButton");
    }));
    EXPECT_EQ(Describe(Project), Before);
    EXPECT_FALSE(E.Run(Project, [&] {
        ChangeEverything(E);
        QTest::keyClick(&E.Form, Qt::Key_Escape);
    }));
    EXPECT_EQ(Describe(Project), Before);
}

TEST(EditProjectForm, OKWritesEveryFieldBack)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    ASSERT_TRUE(E.Run(Project, [&] {
        ChangeEverything(E);
        E.Click("OKButton");
    }));
    // Built from scratch so any field not set keeps its default; this matches the controls
    // ChangeEverything turned off, Auto Increment and Only Changed.
    TZIPProject Expected;
    Expected.SetProjectName(QStringLiteral("Other"));
    Expected.SetGroupName(QStringLiteral("G2"));
    Expected.SetVersion(QStringLiteral("2.5"));
    Expected.SetVerExtract(true); // and Auto Increment unchecked by the rule
    Expected.SetVerExtractMode(TVerExtractMode::ExeFile);
    Expected.SetVerRegExp(QStringLiteral("v(\\d+)"));
    Expected.SetVerFormat(QStringLiteral("?%d.?%d.?%d.%d"));
    Expected.SetVerFileName(QStringLiteral("bin/tool.exe"));
    Expected.SetSourceFolder(QStringLiteral("/src2"));
    // The only remaining source, as ChangeEverything deleted the first row.
    Expected.AddSource(QStringLiteral("doc/*.txt"), false, true);
    Expected.SetDeleteAddedFiles(true);
    // Set because ChangeEverything checked the box itself, before deleting made it fixed.
    Expected.SetTestArchive(true);
    Expected.SetExcludeFiles(QStringLiteral("*.bak"));
    Expected.SetOutputFolder(QStringLiteral("/tmp/o"));
    Expected.SetZIPFileName(QStringLiteral("x.zip"));
    Expected.SetZIPPassword(QStringLiteral("new secret"));
    Expected.SetOverwrite(true);
    EXPECT_EQ(Describe(Project), Describe(Expected));
}

// Only new or changed files has nothing to compare with when the archive starts empty:
// it follows Overwrite, and keeps its own choice while it is disabled.
TEST(EditProjectForm, OnlyChangedIsEnabledWhileOverwriteIsOff)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project); // Overwrite off, OnlyChanged on
    QStringList Seen;
    // Each look records two digits, enabled then checked: "11" is enabled and checked, "01"
    // disabled but still checked.
    auto Look = [&] {
        QCheckBox *Only = E.Check("OnlyChangedCheckBox");
        Seen << QString::number(Only->isEnabled()) + QString::number(Only->isChecked());
    };
    ASSERT_TRUE(E.Run(Project, [&] {
        Look();
        E.Check("OverwriteCheckBox")->setChecked(true);
        Look();
        E.Check("OverwriteCheckBox")->setChecked(false);
        Look();
        E.Check("OnlyChangedCheckBox")->setChecked(false);
        E.Click("OKButton");
    }));
    // Turning Overwrite on greys the box without clearing it, and turning it off restores it; the
    // user then unchecks it, so false is saved.
    EXPECT_EQ(Seen, (QStringList{"11", "01", "11"}));
    EXPECT_FALSE(Project.OnlyChanged());

    // Second run loads with Overwrite already on: the box starts disabled, and OK keeps the stored
    // true instead of treating the disabled box as off.
    Project.SetOverwrite(true);
    Project.SetOnlyChanged(true);
    Seen.clear();
    ASSERT_TRUE(E.Run(Project, [&] {
        Look();
        E.Click("OKButton");
    }));
    EXPECT_EQ(Seen, (QStringList{"01"})) << "loaded with Overwrite on";
    EXPECT_TRUE(Project.OnlyChanged());
}

TEST(EditProjectForm, AnUnchangedProjectIsWrittenBackAsItWasRead)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    const QString Before = Describe(Project);
    // An OK without edits must not normalise anything, such as the version box rule or the
    // test-archive rule, so the description comes back identical.
    ASSERT_TRUE(E.Run(Project, [&] { E.Click("OKButton"); }));
    EXPECT_EQ(Describe(Project), Before);
}

TEST(EditProjectForm, OKWithAnEmptyNameWarnsAndStaysOpenButABlankIsAName)
{
    TEditor E;
    TFakeUiSeam &Seam = E.Seam;
    TZIPProject Project;
    bool OpenAfterWarning = false;
    // The first OK, with an empty name, warns and leaves the dialog open; the second, with a
    // single space, is accepted, so only an empty name is refused and no trimming happens.
    const bool Ok = E.Run(Project, [&] {
        E.Edit("ProjectNameEdit")->clear();
        E.Click("OKButton");
        OpenAfterWarning = E.Form.isVisible();
        E.Edit("ProjectNameEdit")->setText(QStringLiteral(" "));
        E.Click("OKButton");
    });
    EXPECT_TRUE(OpenAfterWarning);
    // Exactly one warning, because the accepted second OK shows none; its title is "Edit Project"
    // since NewProject is false.
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Text, QStringLiteral("Please, enter Project Name"));
    EXPECT_EQ(Seam.Messages[0].Title, QStringLiteral("Edit Project"));
    EXPECT_EQ(Seam.Messages[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Project.ProjectName(), QStringLiteral(" "));
}

struct TRefusalCase {
    const char *Name;
    const char *Field; // the edit that holds the value, and has the focus after the refusal
    QString Value;
    const char *Message; // a part of the warning
};

// Each row holds the field that is refused and a part of the warning's text. The password limit
// counts UTF-8 bytes: 129 ASCII letters give 129 bytes, and 65 copies of U+00E9, two bytes each,
// give 130 bytes, so fewer characters can still be too long. U+2028 is a Unicode line separator
// and counts as a line break.
const TRefusalCase RefusalCases[] = {
    {"LineFeedInTheName", "ProjectNameEdit", QStringLiteral("Two\nLines"), "project name holds"},
    {"CarriageReturnInTheName", "ProjectNameEdit", QStringLiteral("A\rB"), "line break"},
    {"TabInTheName", "ProjectNameEdit", QStringLiteral("A\tB"), "control character"},
    {"LineSeparatorInTheName", "ProjectNameEdit",
     QStringLiteral("A") + QChar(0x2028) + QStringLiteral("B"), "line break"},
    {"ControlCharacterInTheGroup", "GroupNameEdit", QStringLiteral("G\x01"), "group name holds"},
    {"PasswordOf129Bytes", "PasswordEdit", QString(129, QLatin1Char('p')), "129 bytes"},
    {"PasswordOf130BytesIn65Letters", "PasswordEdit", QString(65, QChar(0xE9)), "130 bytes"},
};

TEST(EditProjectForm, OKRefusesWhatCannotBeStoredAndKeepsEverythingTyped)
{
    // A fresh editor per case keeps messages and focus from one case out of the next.
    for (const TRefusalCase &Case : RefusalCases) {
        SCOPED_TRACE(Case.Name);
        TEditor E;
        TZIPProject Project;
        FillProject(Project);
        bool OpenAfterRefusal = false;
        QString Focused, Selected;
        const bool Ok = E.Run(Project, [&] {
            E.Edit("ExcludeEdit")->setText(QStringLiteral("*.typed"));
            E.Edit(Case.Field)->setText(Case.Value);
            E.Click("OKButton");
            OpenAfterRefusal = E.Form.isVisible();
            // focusWidget can be null, so a missing focus shows up as an empty name rather than a
            // crash.
            Focused = E.Form.focusWidget() ? E.Form.focusWidget()->objectName() : QString();
            // The whole refused value is selected, so typing replaces it at once.
            Selected = E.Edit(Case.Field)->selectedText();
            // Cancel after the refusal means no case reaches a successful OK, so Ok stays false.
            E.Click("CancelButton");
        });
        EXPECT_FALSE(Ok);
        EXPECT_TRUE(OpenAfterRefusal);
        EXPECT_EQ(Focused, QString::fromLatin1(Case.Field));
        EXPECT_EQ(Selected, Case.Value);
        ASSERT_EQ(E.Seam.Messages.size(), 1);
        EXPECT_EQ(E.Seam.Messages[0].Icon, QMessageBox::Warning);
        EXPECT_TRUE(E.Seam.Messages[0].Text.contains(QString::fromUtf8(Case.Message)))
            << E.Seam.LastText().toStdString();
    }
}

TEST(EditProjectForm, APasswordOfExactly128BytesAndANameWithOtherScriptsPass)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    // Letters from several scripts, with umlauts, accents and CJK characters, must not count as
    // control characters.
    const QString Name = QStringLiteral("Größe \u00e9t\u00e9 \u4e2d\u6587");
    ASSERT_TRUE(E.Run(Project, [&] {
        E.Edit("ProjectNameEdit")->setText(Name);
        // 64 copies of U+00E9 are 128 UTF-8 bytes, exactly at the limit, so OK goes through.
        E.Edit("PasswordEdit")->setText(QString(64, QChar(0xE9)));
        E.Click("OKButton");
    }));
    EXPECT_TRUE(E.Seam.Messages.isEmpty()) << E.Seam.LastText().toStdString();
    EXPECT_EQ(Project.ProjectName(), Name);
    EXPECT_EQ(Project.ZIPPassword().toUtf8().size(), 128);
}

// The window's list of projects, as the editor asks it about names.
struct TListed {
    // Owns the projects; Demo points into it and stays valid as long as the TListed does.
    TZIPProjectList List;
    TZIPProject *Demo;
    TListed()
    {
        // Two names, so a test can take one that belongs to the project being edited ("Demo") and
        // one that belongs to another ("Other").
        for (const char *Name : {"Demo", "Other"}) {
            auto Project = std::make_unique<TZIPProject>();
            Project->SetProjectName(QString::fromLatin1(Name));
            List.AddProject(std::move(Project));
        }
        Demo = List.FindProject(QStringLiteral("Demo"));
    }
    // The lambda captures this, so the TListed must outlive every use of the lookup; in the tests
    // below it is declared before the editor and destroyed after it.
    TEditProjectForm::TProjectLookup Lookup()
    {
        return [this](const QString &Name) { return List.FindProject(Name); };
    }
};

TEST(EditProjectForm, ANameAnotherProjectHasKeepsTheEditorOpenWithEverythingTyped)
{
    enum TCall { cAdd, cCopy, cEdit };
    struct TCase {
        const char *Name;
        TCall Call;
        const char *Typed;
        bool Refused;
    };
    // Copy passes NewProject true, so even the copied project's own name counts as taken; Edit may
    // keep its own name; the lookup is case-sensitive, so "demo" is free.
    const TCase Cases[] = {
        {"AddWithATakenName", cAdd, "Demo", true},
        {"CopyKeepingTheName", cCopy, "Demo", true},
        {"EditToAnotherProjectsName", cEdit, "Other", true},
        {"EditKeepingItsOwnName", cEdit, "Demo", false},
        {"NamesDifferingInLetterCaseAreTwo", cAdd, "demo", false},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TListed Listed;
        TEditor E;
        E.Form.SetProjectLookup(Listed.Lookup());
        // A copy, so the form edits a separate object and never the list's entry.
        TZIPProject Project(*Listed.Demo); // what the window hands over for Copy and Edit
        bool OpenAfterOK = false;
        QString Selected, Exclude;
        const auto Step = [&] {
            E.Edit("ProjectNameEdit")->setText(QString::fromLatin1(Case.Typed));
            E.Edit("ExcludeEdit")->setText(QStringLiteral("*.typed"));
            E.Click("OKButton");
            OpenAfterOK = E.Form.isVisible();
            // Closed means the first OK was accepted and the step is done.
            if (!OpenAfterOK)
                return;
            // After a refusal, the step records the selection and the other typed text, then
            // enters an unused name and presses OK again, so every case ends with an accepted
            // dialog.
            Selected = E.Edit("ProjectNameEdit")->selectedText();
            Exclude = E.Edit("ExcludeEdit")->text();
            E.Edit("ProjectNameEdit")->setText(QStringLiteral("Fresh"));
            E.Click("OKButton");
        };
        bwtest::WhenShown(E.Form, Step);
        // Add passes an empty group; Copy and Edit differ only in the NewProject flag.
        const bool Ok =
            Case.Call == cAdd
                ? E.Form.AddProject(Project, QStringLiteral("/out"), QString())
                : E.Form.EditProject(Project, QStringLiteral("/out"), Case.Call == cCopy);
        EXPECT_TRUE(Ok);
        EXPECT_EQ(OpenAfterOK, Case.Refused);
        if (!Case.Refused) {
            EXPECT_TRUE(E.Seam.Messages.isEmpty());
            EXPECT_EQ(Project.ProjectName(), QString::fromLatin1(Case.Typed));
            continue;
        }
        ASSERT_EQ(E.Seam.Messages.size(), 1);
        EXPECT_EQ(
            E.Seam.Messages[0].Text,
            QStringLiteral("Project \"%1\" already exists.").arg(QString::fromLatin1(Case.Typed)));
        EXPECT_EQ(Selected, QString::fromLatin1(Case.Typed));
        EXPECT_EQ(Exclude, QStringLiteral("*.typed"));
        // The project gets the second, accepted name together with the exclude text typed before
        // the refusal, so the refused OK lost nothing.
        EXPECT_EQ(Project.ProjectName(), QStringLiteral("Fresh"));
        EXPECT_EQ(Project.ExcludeFiles(), QStringLiteral("*.typed"));
    }
}

TEST(ProjectEditor, TheWindowIsToldToSaveOnceTheConfirmedProjectIsItsOwn)
{
    TFakeUiSeam Seam;
    QWidget Window;
    // The editor builds its form as a child of Window, which is why findChild can fetch it here.
    const std::unique_ptr<TProjectEditor> Editor = MakeProjectEditor(&Window);
    auto *Form = Window.findChild<TEditProjectForm *>();
    ASSERT_TRUE(Form);
    TListed Listed;
    Editor->FindProject = Listed.Lookup();
    bool Returned = false;
    QList<bool> SavedAfterReturn;
    // Returned is false while AddProject runs and true after it returns, so each entry records
    // whether the save callback came after the call.
    Editor->OnProjectConfirmed = [&] { SavedAfterReturn << Returned; };

    // Types the name and presses OK; if the dialog is still open, the name was refused and the
    // given button closes it.
    const auto Call = [&](const char *Name, const char *Button) {
        bwtest::WhenShown(*Form, [&] {
            Child<QLineEdit>(*Form, "ProjectNameEdit")->setText(QString::fromLatin1(Name));
            Child<QPushButton>(*Form, "OKButton")->click();
            if (Form->isVisible())
                Child<QPushButton>(*Form, Button)->click();
        });
        TZIPProject Project;
        Returned = false;
        const bool Ok = Editor->AddProject(Project, QStringLiteral("/out"), QString());
        Returned = true;
        // Lets a queued save callback run before Call returns.
        QCoreApplication::processEvents();
        return Ok;
    };
    // First OK refused because "Demo" is listed, then Cancel, so the call returns false and no
    // save is requested.
    EXPECT_FALSE(Call("Demo", "CancelButton")); // refused, then cancelled: nothing to save
    EXPECT_TRUE(SavedAfterReturn.isEmpty());
    // "New" is free, so the first OK closes the dialog and Cancel is never pressed.
    EXPECT_TRUE(Call("New", "CancelButton"));
    // A single entry, true, shows the save callback ran once and only after AddProject had
    // returned.
    EXPECT_EQ(SavedAfterReturn, QList<bool>{true});
    // The one warning is the refusal from the first call.
    EXPECT_EQ(Seam.Messages.size(), 1);
}

TEST(EditProjectForm, TheVersionCheckBoxesExcludeEachOther)
{
    TEditor E;
    TZIPProject Project;
    Project.SetVerAutoInc(true);
    Project.SetVerExtract(true);
    std::vector<std::pair<bool, bool>> States; // (Auto Increment, Extract Version)
    E.Run(Project, [&] {
        QCheckBox *Auto = E.Check("AutoIncrementCheckBox");
        QCheckBox *Extract = E.Check("ExtractVersionCheckBox");
        const auto Note = [&] { States.emplace_back(Auto->isChecked(), Extract->isChecked()); };
        Note(); // both stored: only Extract Version shows
        Auto->click();
        Note();
        Extract->click();
        Note();
        Extract->click(); // unchecking changes nothing else
        Note();
        E.Click("CancelButton");
    });
    // Trace: loaded with both on shows only Extract; clicking Auto turns Extract off; clicking
    // Extract turns Auto off; clicking Extract again leaves both off.
    EXPECT_EQ(States, (std::vector<std::pair<bool, bool>>{
                          {false, true}, {true, false}, {false, true}, {false, false}}));
}

TEST(EditProjectForm, ShowPasswordShowsTheTextAndEveryShowingMasksItAgain)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    std::vector<QLineEdit::EchoMode> Modes;
    // Two opens of the same form: the first leaves Show Password checked and the text visible, and
    // the second must start masked and unchecked anyway.
    for (int Call = 0; Call < 2; ++Call)
        E.Run(Project, [&] {
            Modes.push_back(E.Edit("PasswordEdit")->echoMode());
            EXPECT_FALSE(E.Check("ShowPasswordCheckBox")->isChecked());
            E.Check("ShowPasswordCheckBox")->click();
            Modes.push_back(E.Edit("PasswordEdit")->echoMode());
            E.Click("CancelButton");
        });
    EXPECT_EQ(Modes, (std::vector<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal,
                                                       QLineEdit::Password, QLineEdit::Normal}));
}

TEST(EditProjectForm, AddEditAndDeleteRowsThroughThePatternDialog)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    TSelectFileForm &Patterns = E.Form.SelectFileForm();
    QStringList SeenInDialog;
    QList<bool> ButtonStates;
    ASSERT_TRUE(E.Run(Project, [&] {
        // Before any selection, Edit and Delete are both disabled.
        ButtonStates << E.W<QPushButton>("EditSourceButton")->isEnabled()
                     << E.W<QPushButton>("DeleteSourceButton")->isEnabled();
        // Add...: an empty dialog with the source folder; the new row is not selected.
        bwtest::WhenShown(Patterns, [&] {
            // The Add dialog is handed the source folder with a trailing slash, "/src/" from
            // "/src", and an empty pattern.
            SeenInDialog << Patterns.SourceFolder()
                         << Child<QLineEdit>(Patterns, "PatternEdit")->text();
            Child<QLineEdit>(Patterns, "PatternEdit")->setText(QStringLiteral("new/*.so"));
            Child<QCheckBox>(Patterns, "SubFoldersCheckBox")->setChecked(true);
            Child<QPushButton>(Patterns, "OKButton")->click();
        });
        E.Click("AddSourceButton");
        // Still disabled after Add because the new row is not selected.
        ButtonStates << E.W<QPushButton>("EditSourceButton")->isEnabled();

        // Space on a selected row edits the first selected row.
        E.Select({1, 0});
        // Selects rows 1 and 0, in that order; the Space key then edits "*.dll", the lowest
        // selected row, not the one selected first.
        ButtonStates << E.W<QPushButton>("EditSourceButton")->isEnabled();
        bwtest::WhenShown(Patterns, [&] {
            SeenInDialog << Child<QLineEdit>(Patterns, "PatternEdit")->text()
                         << Child<QLineEdit>(Patterns, "RenameEdit")->text()
                         << QString::number(
                                Child<QCheckBox>(Patterns, "SubFoldersCheckBox")->isChecked());
            Child<QLineEdit>(Patterns, "PatternEdit")->setText(QStringLiteral("*.dylib"));
            Child<QPushButton>(Patterns, "OKButton")->click();
        });
        E.List()->setFocus();
        // Space on the focused list opens the pattern dialog for the selected row.
        QTest::keyClick(E.List(), Qt::Key_Space);

        // A double click edits too; Cancel there changes nothing.
        bwtest::WhenShown(Patterns, [&] {
            SeenInDialog << Child<QLineEdit>(Patterns, "PatternEdit")->text();
            Child<QPushButton>(Patterns, "CancelButton")->click();
        });
        E.Select({2});
        const QRect Rect = E.List()->visualRect(E.Form.SourceModel().index(2, 0));
        // A plain click on the row's centre comes first, then the double click opens the dialog,
        // where Cancel is pressed.
        QTest::mouseClick(E.List()->viewport(), Qt::LeftButton, {}, Rect.center());
        QTest::mouseDClick(E.List()->viewport(), Qt::LeftButton, {}, Rect.center());
        E.Click("OKButton");
    }));
    // Trace: Edit and Delete off before selection, Edit off after Add, Edit on after Select({1,
    // 0}).
    EXPECT_EQ(ButtonStates, (QList<bool>{false, false, false, true}));
    EXPECT_EQ(SeenInDialog, (QStringList{"/src/", "", "*.dll", "{Name}", "1", "new/*.so"}));
    // The edited row keeps its flags, rename and excludes with only the pattern replaced; the
    // cancelled double click changed nothing; the added row sits last with sub-folders on.
    EXPECT_EQ(Project.Sources(), (QList<TSourceEntry>{{"*.dylib", true, false, "{Name}", "a*"},
                                                      {"doc/*.txt", false, true},
                                                      {"new/*.so", true, false}}));
}

TEST(EditProjectForm, TheDeleteKeyRemovesEverySelectedRowAtOnce)
{
    TEditor E;
    TZIPProject Project;
    Project.SetProjectName(QStringLiteral("P"));
    for (const char *P : {"1", "2", "3", "4"})
        Project.AddSource(QString::fromLatin1(P), false, false);
    QList<bool> Enabled;
    E.Run(Project, [&] {
        // Selects patterns "1", "2" and "4"; one Delete removes all three, leaving "3".
        E.Select({0, 1, 3});
        E.List()->setFocus();
        QTest::keyClick(E.List(), Qt::Key_Delete);
        // With the selected rows gone nothing is selected, so the Delete button turns disabled.
        Enabled << E.W<QPushButton>("DeleteSourceButton")->isEnabled();
        E.Click("OKButton");
    });
    // Braces give a TSourceEntry with only the pattern set, which matches AddSource with both
    // flags false.
    EXPECT_EQ(Project.Sources(), QList<TSourceEntry>{{"3"}});
    EXPECT_EQ(Enabled, QList<bool>{false});
}

struct TMoveCase {
    const char *Name;
    int Count;
    std::initializer_list<int> Selected; // 1-based, as a user counts rows
    int Target;                          // 1-based; 0 for below the last row
    const char *Expected;
};

// The selected rows move as one block in their old order, placed before the target row; when the
// target is itself selected, the block goes before the next unselected row after it. Trace for
// target 4 with 2 and 4 selected: without the block the list is 1 3 5, so the block lands before
// 5, giving 1 3 2 4 5.
const TMoveCase MoveCases[] = {
    {"ThreeRowsOntoTheFirst", 6, {3, 5, 6}, 1, "3 5 6 1 2 4"},
    {"OntoTheFirstSelectedRow", 5, {2, 4}, 2, "1 2 4 3 5"},
    {"OntoTheSecondSelectedRow", 5, {2, 4}, 4, "1 3 2 4 5"},
    {"BelowTheLastRow", 5, {2, 4}, 0, "1 3 5 2 4"},
    {"OntoTheLastRow", 5, {1, 2}, 5, "3 4 1 2 5"},
    {"OneRowDown", 3, {1}, 3, "2 1 3"},
};

TEST(EditProjectForm, DraggedRowsMoveAsOneBlock)
{
    for (const TMoveCase &Case : MoveCases) {
        SCOPED_TRACE(Case.Name);
        TEditor E;
        TZIPProject Project;
        for (int i = 1; i <= Case.Count; ++i)
            Project.AddSource(QString::number(i), false, false);
        QStringList Order;
        bool SelectionLeft = true;
        E.Run(Project, [&] {
            E.List()->clearSelection();
            for (int Row : Case.Selected)
                E.List()->selectionModel()->select(E.Form.SourceModel().index(Row - 1, 0),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
            // Converts to 0-based; a target of 0 becomes -1, which stands for below the last row.
            E.Form.MoveSelectedRows(Case.Target - 1);
            Order = E.Patterns();
            SelectionLeft = E.List()->selectionModel()->hasSelection();
            E.Click("CancelButton");
        });
        EXPECT_EQ(Order.join(u' '), QString::fromLatin1(Case.Expected));
        // A drag move leaves no rows selected, unlike the Ctrl+arrow moves further down.
        EXPECT_FALSE(SelectionLeft);
    }
}

struct TDropCase {
    const char *Name;
    const char *SourceFolder;
    const char *Dropped;
    const char *Row;
};

// A dropped file under the source folder becomes a relative row, and the prefix test is
// case-sensitive; without a source folder the full path stays; a trailing slash on the folder
// still gives "a.dll".
const TDropCase DropCases[] = {
    {"InsideTheSourceFolder", "/src", "/src/lib/a.dll", "lib/a.dll"},
    {"OtherLetterCaseKeepsTheFullPath", "/Src", "/src/lib/a.dll", "/src/lib/a.dll"},
    {"NoSourceFolder", "", "/src/lib/a.dll", "/src/lib/a.dll"},
    {"TrailingSlash", "/src/", "/src/a.dll", "a.dll"},
};

TEST(EditProjectForm, FilesDroppedOnTheListBecomeRowsRelativeToTheSourceFolder)
{
    for (const TDropCase &Case : DropCases) {
        SCOPED_TRACE(Case.Name);
        TEditor E;
        TZIPProject Project;
        Project.SetProjectName(QStringLiteral("P"));
        Project.AddSource(QStringLiteral("first"), true, true);
        E.Run(Project, [&] {
            E.Edit("SourceFolderEdit")->setText(QString::fromUtf8(Case.SourceFolder));
            // A second file outside the source folder keeps its absolute path; both rows are
            // appended after the existing one with default flags.
            E.Form.HandleDropFiles(
                E.List(), {QString::fromUtf8(Case.Dropped), QStringLiteral("/elsewhere/b.txt")});
            E.Click("OKButton");
        });
        EXPECT_EQ(Project.Sources(),
                  (QList<TSourceEntry>{
                      {"first", true, true}, {QString::fromUtf8(Case.Row)}, {"/elsewhere/b.txt"}}));
    }
}

TEST(EditProjectForm, PastedPathsBecomeOneRowEach)
{
    TEditor E;
    TZIPProject Project;
    Project.SetProjectName(QStringLiteral("P"));
    Project.SetSourceFolder(QStringLiteral("/src"));
    E.Run(Project, [&] {
        QApplication::clipboard()->setText(
            QStringLiteral("/src/a.txt\n  /other/b.txt  \r\n\nfile:///src/sub/c%20d.txt\n"));
        E.List()->setFocus();
        QTest::keyClick(E.List(), Qt::Key_V, Qt::ControlModifier);
        // Second paste from URL data rather than text; QClipboard takes ownership of the QMimeData
        // passed to setMimeData, so it is not deleted here.
        auto *Data = new QMimeData;
        Data->setUrls({QUrl::fromLocalFile(QStringLiteral("/src/e.txt"))});
        QApplication::clipboard()->setMimeData(Data);
        QTest::keyClick(E.List(), Qt::Key_V, Qt::ControlModifier);
        E.Click("OKButton");
    });
    // Four rows from two pastes, in pasting order, each relative where it lies under the source
    // folder.
    EXPECT_EQ(Project.Sources(),
              (QList<TSourceEntry>{{"a.txt"}, {"/other/b.txt"}, {"sub/c d.txt"}, {"e.txt"}}));
}

TEST(EditProjectForm, AFileDroppedOnTheVersionFileEditKeepsItsFullPath)
{
    TEditor E;
    TZIPProject Project;
    Project.SetProjectName(QStringLiteral("P"));
    Project.SetSourceFolder(QStringLiteral("/src"));
    E.Run(Project, [&] {
        // Two files dropped on the version file edit: it ends up with the second one, as an
        // absolute path even though it lies under the source folder.
        E.Form.HandleDropFiles(E.Edit("VersionFileEdit"),
                               {QStringLiteral("/src/a.txt"), QStringLiteral("/src/ver.txt")});
        E.Click("OKButton");
    });
    EXPECT_EQ(Project.VerFileName(), QStringLiteral("/src/ver.txt"));
}

TEST(EditProjectForm, FolderAndFileButtonsGoThroughTheSeam)
{
    TEditor E;
    TFakeUiSeam &Seam = E.Seam;
    TZIPProject Project;
    FillProject(Project);
    Project.SetVerFileName(QStringLiteral("lib/ver.txt"));
    // The fake returns these paths in turn to the three Browse buttons: source folder, output
    // folder, version file.
    Seam.PickedPaths << QStringLiteral("/new/src") << QStringLiteral("/new/out")
                     << QStringLiteral("/new/src/bin/v.dll");
    ASSERT_TRUE(E.Run(Project, [&] {
        // The Explore buttons run before any Browse, so they open the loaded paths: the source
        // folder and the output folder with {OutDir} expanded, "/out/tool".
        E.Click("SourceFolderExploreButton");
        E.Click("OutputFolderExploreButton");
        // A relative version file is shown joined to the source folder, "/src/lib/ver.txt".
        E.Click("VersionFileExploreButton");
        E.Click("SourceFolderBrowseButton");
        E.Click("OutputFolderBrowseButton");
        E.Click("VersionFileBrowseButton");
        // Nothing to open for empty paths; a cancelled picker changes nothing.
        E.Edit("VersionFileEdit")->clear();
        E.Click("VersionFileExploreButton");
        E.Edit("SourceFolderEdit")->clear();
        E.Click("SourceFolderExploreButton");
        // By now the queue of picked paths is empty, so the fake acts as a cancelled picker and
        // the cleared edit stays empty; it still counts as the fourth picker shown.
        E.Click("SourceFolderBrowseButton");
        // The edits are set explicitly before OK, so the result does not depend on what the Browse
        // buttons wrote.
        E.Edit("SourceFolderEdit")->setText(QStringLiteral("/new/src"));
        E.Edit("VersionFileEdit")->setText(QStringLiteral("bin/v.dll"));
        E.Click("OKButton");
    }));
    EXPECT_EQ(Seam.OpenedFolders, (QStringList{"/src", "/out/tool"}));
    EXPECT_EQ(Seam.ShownFiles, (QStringList{"/src/lib/ver.txt"}));
    EXPECT_EQ(Seam.Pickers.size(), 4);
    // The third picker, for the version file, is a file picker titled "Open File", not a folder
    // picker.
    EXPECT_EQ(Seam.Pickers[2], QStringLiteral("Open File"));
    EXPECT_EQ(Project.SourceFolder(), QStringLiteral("/new/src"));
    EXPECT_EQ(Project.OutputFolder(), QStringLiteral("/new/out"));
    EXPECT_EQ(Project.VerFileName(), QStringLiteral("bin/v.dll"));
}

// The Extract Version button against real files in a temporary source folder.
class ExtractVersion : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        QFile File(Dir.filePath(QStringLiteral("ver.txt")));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // CRLF line ends, so the expression must work on Windows-style text; "version = 3.14.15"
        // is the only dotted number in the file.
        File.write("name = tool\r\nversion = 3.14.15\r\n");
        File.close();
        // Two PE fixtures copied in as v.dll and n.dll; the table expects a version from the first
        // and a failure from the second.
        QFile::copy(QStringLiteral(BW_FIXTURES "/pe/ver64.dll"),
                    Dir.filePath(QStringLiteral("v.dll")));
        QFile::copy(QStringLiteral(BW_FIXTURES "/pe/nover64.dll"),
                    Dir.filePath(QStringLiteral("n.dll")));
        Project.SetSourceFolder(Dir.path());
        // "old" marks a version edit that no extraction touched.
        Project.SetVersion(QStringLiteral("old"));
    }

    // Presses the button with the given settings; returns the version edit's text.
    QString Press(const QString &File, bool ExeMode, const QString &RegExp, const QString &Format)
    {
        QString Version;
        E.Run(Project, [&] {
            E.Edit("VersionFileEdit")->setText(File);
            E.W<QRadioButton>(ExeMode ? "ExeFileRadioButton" : "RegExpRadioButton")
                ->setChecked(true);
            E.Edit("RegExpEdit")->setText(RegExp);
            E.W<QComboBox>("VersionFormatComboBox")->setEditText(Format);
            E.Click("ExtractVersionButton");
            Version = E.Edit("VersionEdit")->text();
            E.Click("CancelButton");
        });
        return Version;
    }

    QTemporaryDir Dir;
    TEditor E;
    TFakeUiSeam &Seam = E.Seam;
    TZIPProject Project;
};

struct TExtractCase {
    const char *Name;
    const char *File; // "@" stands for the source folder
    bool ExeMode;
    const char *RegExp;
    const char *Format;
    QMessageBox::Icon Icon; // NoIcon: no message
    const char *Message;
    const char *Version;
};

// The checks fire in order: file name, then expression in regexp mode or format in file-version
// mode; a missing file or a folder is critical. In regexp mode the whole match becomes the version
// and no format is needed, and a pattern that matches only empty text, like "x*", counts as not
// found. "@" in file names and messages is replaced by the temporary folder.
const TExtractCase ExtractCases[] = {
    {"NoFileName", "", false, "x", "%d", QMessageBox::Warning, "Please, enter Version File name.",
     "old"},
    {"NoExpression", "ver.txt", false, "", "%d", QMessageBox::Warning,
     "Please, enter Version Regular Expression.", "old"},
    {"NoFormat", "ver.txt", true, "x", "", QMessageBox::Warning, "Please, enter Version Format.",
     "old"},
    {"MissingFile", "gone.txt", false, "x", "%d", QMessageBox::Critical,
     "Version file \"@/gone.txt\" doesn't exist.", "old"},
    {"AFolderIsNoFile", "@", false, "x", "%d", QMessageBox::Critical,
     "Version file \"@\" doesn't exist.", "old"},
    {"RegExpFound", "ver.txt", false, "\\d+(\\.\\d+)*", "", QMessageBox::NoIcon, "", "3.14.15"},
    {"AbsoluteNameUnchanged", "@/ver.txt", false, "tool", "", QMessageBox::NoIcon, "", "tool"},
    {"RegExpNotFound", "ver.txt", false, "beta\\d", "", QMessageBox::Critical,
     "Version not found in file \"@/ver.txt\".", "old"},
    {"OnlyEmptyMatches", "ver.txt", false, "x*", "", QMessageBox::Critical,
     "Version not found in file \"@/ver.txt\".", "old"},
    {"DllVersion", "v.dll", true, "", "%d.%d.%d.%d", QMessageBox::NoIcon, "", "1.2.3.4"},
    {"DllWithoutVersion", "n.dll", true, "", "%d.%d.%d.%d", QMessageBox::Critical,
     "GetFileVersion failed.", "old"},
    {"NotADll", "ver.txt", true, "", "%d.%d", QMessageBox::Critical, "GetFileVersion failed.",
     "old"},
};

TEST_F(ExtractVersion, EveryMessageAndResult)
{
    for (const TExtractCase &Case : ExtractCases) {
        SCOPED_TRACE(Case.Name);
        // Cleared per case because the fixture's editor and seam are shared by all cases.
        Seam.Messages.clear();
        // Replaces every '@' with the folder path so expected messages can name absolute files.
        const auto At = [&](const char *Text) {
            return QString::fromUtf8(Text).replace(QLatin1Char('@'), Dir.path());
        };
        const QString Version = Press(At(Case.File), Case.ExeMode, QString::fromUtf8(Case.RegExp),
                                      QString::fromUtf8(Case.Format));
        EXPECT_EQ(Version, QString::fromUtf8(Case.Version));
        if (Case.Icon == QMessageBox::NoIcon) {
            EXPECT_TRUE(Seam.Messages.isEmpty()) << Seam.LastText().toStdString();
            continue;
        }
        ASSERT_EQ(Seam.Messages.size(), 1);
        EXPECT_EQ(Seam.Messages[0].Title, QStringLiteral("Extract Version"));
        EXPECT_EQ(Seam.Messages[0].Icon, Case.Icon);
        EXPECT_EQ(Seam.Messages[0].Text, At(Case.Message));
    }
    // Even after a dozen successful or failed extractions the project keeps "old", because every
    // Press cancels.
    EXPECT_EQ(Project.Version(), QStringLiteral("old")); // only OK changes the project
}

TEST_F(ExtractVersion, AnInvalidExpressionOrFormatIsReportedWithItsReason)
{
    // An unbalanced parenthesis makes an invalid expression; the critical message quotes it and
    // the version edit stays "old".
    EXPECT_EQ(Press(QStringLiteral("ver.txt"), false, QStringLiteral("(\\d+"), QString()),
              QStringLiteral("old"));
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Seam.Messages[0].Text.contains(QStringLiteral("(\\d+")))
        << Seam.LastText().toStdString();

    // "%s" is refused as a format for a file version, and that message quotes it as well.
    EXPECT_EQ(Press(QStringLiteral("v.dll"), true, QString(), QStringLiteral("%s")),
              QStringLiteral("old"));
    // Two messages, because the seam was not cleared between the two presses.
    ASSERT_EQ(Seam.Messages.size(), 2);
    EXPECT_TRUE(Seam.Messages[1].Text.contains(QStringLiteral("%s")))
        << Seam.LastText().toStdString();
}

TEST(EditProjectForm, NotesUnderTheEditsFollowTheText)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    QStringList Seen;
    E.Run(Project, [&] {
        const auto Visible = [&](const char *Name) {
            // isVisibleTo(&E.Form) asks whether the label would show inside the dialog, regardless
            // of the window's own state.
            return QString::number(E.W<QLabel>(Name)->isVisibleTo(&E.Form));
        };
        Seen << E.W<QLabel>("OutputFolderNowLabel")->text()
             << E.W<QLabel>("ZIPFileNameNowLabel")->text() << Visible("RegExpProblemLabel")
             << Visible("PasswordNoteLabel");
        // An invalid expression shows the problem label at once, without pressing anything.
        E.Edit("RegExpEdit")->setText(QStringLiteral("(\\d+"));
        // The password note shows at 100 characters and hides again at 99, so 100 is where it
        // starts.
        E.Edit("PasswordEdit")->setText(QString(100, QLatin1Char('p')));
        Seen << Visible("RegExpProblemLabel") << Visible("PasswordNoteLabel");
        E.Edit("PasswordEdit")->setText(QString(99, QLatin1Char('p')));
        Seen << Visible("PasswordNoteLabel");
        E.Click("CancelButton");
    });
    // Auto Increment is on: a run names the archive after the next version.
    EXPECT_EQ(Seen, (QStringList{"Now: /out/tool", "Now: Tool-1.1.zip", "0", "0", "1", "1", "0"}));
}

struct TNowCase {
    const char *Name;
    const char *Version;
    bool AutoInc;
    bool Extract;
    const char *VerFile; // relative to the source folder
    const char *Folder;  // the Now lines; "!" a run would fail at its version
    const char *ZipName;
};

// Auto Increment raises the last number, 1.2.9 to 1.2.10; Extract reads 3.14.15 from ver.txt; a
// missing version file falls back to the typed version; a FIFO named "pipe" makes the folder line
// report the failure and hides the archive line.
const TNowCase NowCases[] = {
    {"TypedVersion", "1.2.9", false, false, "", "Now: /out/v1.2.9", "Now: Tool_1.2.9.zip"},
    {"AutoIncrement", "1.2.9", true, false, "", "Now: /out/v1.2.10", "Now: Tool_1.2.10.zip"},
    {"Extracted", "old", false, true, "ver.txt", "Now: /out/v3.14.15", "Now: Tool_3.14.15.zip"},
    {"NoVersionFileKeepsTheTypedOne", "1.0", false, true, "gone.txt", "Now: /out/v1.0",
     "Now: Tool_1.0.zip"},
    {"APipeIsNoVersionFile", "1.0", false, true, "pipe", "!", ""},
};

TEST(EditProjectForm, TheNowLinesUseTheVersionARunWouldGive)
{
    QTemporaryDir Dir;
    WriteFile(Dir.filePath(QStringLiteral("ver.txt")), "version = 3.14.15\n");
    // mkfifo creates a named pipe, a path that exists without being a regular file; 0600 limits it
    // to the owner.
    ASSERT_EQ(::mkfifo(Dir.filePath(QStringLiteral("pipe")).toLocal8Bit().constData(), 0600), 0);
    for (const TNowCase &Case : NowCases) {
        SCOPED_TRACE(Case.Name);
        TEditor E;
        TZIPProject Project;
        Project.SetProjectName(QStringLiteral("Tool"));
        Project.SetSourceFolder(Dir.path());
        Project.SetVersion(QString::fromLatin1(Case.Version));
        Project.SetVerAutoInc(Case.AutoInc);
        Project.SetVerExtract(Case.Extract);
        Project.SetVerRegExp(QStringLiteral("\\d+(\\.\\d+)+"));
        Project.SetVerFileName(QString::fromLatin1(Case.VerFile));
        Project.SetOutputFolder(QStringLiteral("{OutDir}/v{Ver}"));
        Project.SetZIPFileName(QStringLiteral("{ProjectName}_{Ver}.zip"));
        QString Folder, ZipName;
        E.Run(Project, [&] {
            const auto Note = [&](const char *Label) {
                QLabel *L = E.W<QLabel>(Label);
                // A hidden label counts as empty, which is what the pipe case expects for the
                // archive name.
                return L->isVisibleTo(&E.Form) ? L->text() : QString();
            };
            Folder = Note("OutputFolderNowLabel");
            ZipName = Note("ZIPFileNameNowLabel");
            E.Click("CancelButton");
        });
        // "!" is the table's marker for a failing run; that text is checked only for its start and
        // the file name.
        if (QLatin1String(Case.Folder) == QLatin1String("!")) {
            EXPECT_TRUE(Folder.startsWith(QStringLiteral("Now: a run would fail at its version: ")))
                << Folder.toStdString();
            EXPECT_TRUE(Folder.contains(QStringLiteral("pipe"))) << Folder.toStdString();
        } else {
            EXPECT_EQ(Folder, QString::fromLatin1(Case.Folder));
        }
        EXPECT_EQ(ZipName, QString::fromLatin1(Case.ZipName));
    }
}

TEST(EditProjectForm, TheNowLinesFollowTheVersionControls)
{
    TEditor E;
    TZIPProject Project;
    Project.SetProjectName(QStringLiteral("Tool"));
    Project.SetVersion(QStringLiteral("1.9"));
    Project.SetZIPFileName(QStringLiteral("{ProjectName}_{Ver}.zip"));
    QStringList Seen;
    E.Run(Project, [&] {
        QLabel *Name = E.W<QLabel>("ZIPFileNameNowLabel");
        Seen << Name->text();
        E.Check("AutoIncrementCheckBox")->click();
        Seen << Name->text();
        E.Edit("VersionEdit")->setText(QStringLiteral("2.99"));
        Seen << Name->text();
        E.Edit("ProjectNameEdit")->setText(QStringLiteral("T"));
        Seen << Name->text();
        E.Click("CancelButton");
    });
    // Trace: 1.9 typed, then Auto Increment on gives 1.10 (numbers, not decimals), typing 2.99
    // gives 2.100, and the project name change shows at once.
    EXPECT_EQ(Seen, (QStringList{"Now: Tool_1.9.zip", "Now: Tool_1.10.zip", "Now: Tool_2.100.zip",
                                 "Now: T_2.100.zip"}));
}

TEST(EditProjectForm, TheSourceListSaysWhatEachLineWouldStoreNow)
{
    TEnglishNumbers English;
    QTemporaryDir Dir;
    // Each file holds five bytes, so byte totals are five times the file count.
    for (const char *Name : {"src/a.txt", "src/b.txt", "src/sub/c.txt", "other/d.txt"})
        WriteFile(Dir.filePath(QString::fromLatin1(Name)), "12345");
    TEditor E;
    TZIPProject Project;
    Project.SetProjectName(QStringLiteral("P"));
    Project.SetSourceFolder(Dir.filePath(QStringLiteral("src")));
    Project.SetZIPFileName(QStringLiteral("x.zip"));
    // Sub-folders on, so "*.txt" counts a.txt, b.txt and sub/c.txt: 3 files, 15 bytes.
    Project.AddSource(QStringLiteral("*.txt"), true, false);
    Project.AddSource(QStringLiteral("*.none"), false, false);
    Project.AddSource(QStringLiteral("../other/*.txt"), false, false); // a run skips these
    QList<QStringList> Seen;
    E.Run(Project, [&] {
        TSourceListModel &Model = E.Form.SourceModel();
        const auto Counts = [&] {
            QStringList Out;
            // Counting runs in the background; each read waits up to 20 seconds for CountPending
            // to clear so the column is current.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !E.Form.CountPending(); }, 20000));
            for (int Row = 0; Row < Model.rowCount(); ++Row)
                Out << Model.index(Row, scCount).data().toString();
            return Out;
        };
        Seen << Counts();
        // Excluding "a*" drops a.txt from the first row: 2 files, 10 bytes.
        E.Edit("ExcludeEdit")->setText(QStringLiteral("a*"));
        Seen << Counts();
        // Deletes the third row, the "../other" pattern, leaving two rows in the column.
        E.Select({2});
        E.Click("DeleteSourceButton");
        Seen << Counts();
        // The column header and the first row's tooltip, which repeats the row's count text.
        Seen << QStringList{Model.headerData(scCount, Qt::Horizontal).toString(),
                            Model.index(0, scCount).data(Qt::ToolTipRole).toString()};
        E.Click("CancelButton");
    });
    EXPECT_EQ(Seen,
              (QList<QStringList>{{"3 files, 15 bytes", "0 files, 0 bytes", "0 files, 0 bytes"},
                                  {"2 files, 10 bytes", "0 files, 0 bytes", "0 files, 0 bytes"},
                                  {"2 files, 10 bytes", "0 files, 0 bytes"},
                                  {"Files Now", "2 files, 10 bytes"}}));
}

struct TKeyMoveCase {
    const char *Name;
    std::initializer_list<int> Selected; // 1-based, of five rows
    std::initializer_list<int> Keys;     // Qt::Key_Up or Qt::Key_Down, each with Ctrl
    const char *Expected;
    const char *SelectedAfter;
};

// Ctrl+Up moves the selection as a block before the row above the first selected one, and
// Ctrl+Down after the row below the last; scattered rows gather into one block. Trace for {2, 4}
// up: the row above 2 is 1, so 2 4 1 3 5. Edge rows stay put, and the selection stays on the moved
// rows.
const TKeyMoveCase KeyMoveCases[] = {
    {"OneRowUp", {3}, {Qt::Key_Up}, "1 3 2 4 5", "3"},
    {"ABlockDown", {2, 3}, {Qt::Key_Down}, "1 4 2 3 5", "2 3"},
    {"TheFirstRowStays", {1}, {Qt::Key_Up}, "1 2 3 4 5", "1"},
    {"TheLastRowStays", {5}, {Qt::Key_Down}, "1 2 3 4 5", "5"},
    {"ScatteredRowsUpGather", {2, 4}, {Qt::Key_Up}, "2 4 1 3 5", "2 4"},
    {"ScatteredRowsDownGatherAtTheEnd", {2, 4}, {Qt::Key_Down}, "1 3 5 2 4", "2 4"},
    {"RepeatedPresses", {4}, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, "4 1 2 3 5", "4"},
    {"UpThenDown", {2}, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}, "1 3 2 4 5", "2"},
};

TEST(EditProjectForm, CtrlUpAndCtrlDownMoveTheSelectedLinesAsADragWould)
{
    for (const TKeyMoveCase &Case : KeyMoveCases) {
        SCOPED_TRACE(Case.Name);
        TEditor E;
        TZIPProject Project;
        Project.SetProjectName(QStringLiteral("P"));
        for (int i = 1; i <= 5; ++i)
            Project.AddSource(QString::number(i), false, false);
        QStringList SelectedAfter;
        ASSERT_TRUE(E.Run(Project, [&] {
            // An empty list only clears the selection; the case's rows are then selected 1-based.
            E.Select({});
            for (int Row : Case.Selected)
                E.List()->selectionModel()->select(E.Form.SourceModel().index(Row - 1, 0),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
            E.List()->setFocus();
            for (int Key : Case.Keys)
                QTest::keyClick(E.List(), Qt::Key(Key), Qt::ControlModifier);
            // Selected row data is the pattern text; the list is sorted afterwards because
            // selection order is not fixed.
            for (const QModelIndex &Index : E.List()->selectionModel()->selectedRows())
                SelectedAfter << Index.data().toString();
            E.Click("OKButton");
        }));
        QStringList Order;
        for (const TSourceEntry &Row : Project.Sources())
            Order << Row.Pattern;
        EXPECT_EQ(Order.join(u' '), QString::fromLatin1(Case.Expected));
        SelectedAfter.sort();
        EXPECT_EQ(SelectedAfter.join(u' '), QString::fromLatin1(Case.SelectedAfter));
    }
}

TEST(EditProjectForm, NoAccessKeyIsSharedAndTheFolderAndFileButtonsHaveTheirs)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    QStringList Shared, Keys;
    E.Run(Project, [&] {
        // Any access key used by more than one control in the open dialog is returned; an empty
        // list means none is shared.
        Shared = bwtest::SharedAccessKeys(E.Form);
        for (const char *Button :
             {"VersionFileExploreButton", "VersionFileBrowseButton", "OutputFolderExploreButton",
              "OutputFolderBrowseButton", "SourceFolderExploreButton", "SourceFolderBrowseButton"})
            Keys << bwtest::AccessKeyOf(E.W<QPushButton>(Button)->text());
        E.Click("CancelButton");
    });
    EXPECT_TRUE(Shared.isEmpty()) << Shared.join(u'\n').toStdString();
    EXPECT_FALSE(Keys.contains(QString())) << Keys.join(u',').toStdString();
}

TEST(EditProjectForm, HintsAreReadableAndDescribeTheirFields)
{
    TEditor E;
    const std::pair<const char *, const char *> Hints[] = {
        {"ExcludeEdit", "Delimited by ; (semicolon).  You can use wildcards (?, *)."},
        {"OutputFolderEdit",
         "You can use tags: {OutDir}, {ProjectName} , {Ver} , {Date}, {DateTime}"},
        {"ZIPFileNameEdit", "Tags: {ProjectName}, {Ver}, {Date}, {DateTime}, {SrcPath}, "
                            "{SrcDir}, {SrcFile}, {SrcName}, {SrcExt}."},
        {"PasswordEdit", "AES-256"},
    };
    // Each hint must be the edit's accessible description and also the text of exactly one enabled
    // label in the dialog itself; labels in windows other than the form, and disabled greyed
    // labels, do not count.
    for (const auto &[Field, Text] : Hints) {
        SCOPED_TRACE(Field);
        EXPECT_EQ(E.Edit(Field)->accessibleDescription(), QString::fromUtf8(Text));
        int Readable = 0;
        for (QLabel *Label : E.Form.findChildren<QLabel *>())
            if (Label->window() == &E.Form && Label->text() == QString::fromUtf8(Text) &&
                Label->isEnabled())
                ++Readable;
        EXPECT_EQ(Readable, 1);
    }
}

// Deleting the files stored always tests the archives first: while "Delete files after
// archiving" is on, the test box shows that, checked and fixed, and the project keeps its
// own choice, which comes back when deleting is turned off.
TEST(EditProjectForm, TestArchivesIsFixedOnWhileFilesAreDeleted)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    QStringList Seen;
    const auto Note = [&](const char *When) {
        QCheckBox *Box = E.Check("TestArchiveCheckBox");
        // Each note reads "<when>: on" or "off", with " fixed" added while the box is disabled.
        Seen << QStringLiteral("%1: %2%3")
                    .arg(QString::fromLatin1(When), Box->isChecked() ? "on" : "off",
                         Box->isEnabled() ? "" : " fixed");
    };
    QString Description;
    ASSERT_TRUE(E.Run(Project, [&] {
        Description = E.Check("TestArchiveCheckBox")->accessibleDescription();
        Note("opened");
        E.Check("DeleteAddedFilesCheckBox")->setChecked(true);
        Note("deleting");
        E.Check("DeleteAddedFilesCheckBox")->setChecked(false);
        Note("not deleting");
        E.Check("TestArchiveCheckBox")->setChecked(true);
        E.Check("DeleteAddedFilesCheckBox")->setChecked(true);
        E.Check("DeleteAddedFilesCheckBox")->setChecked(false);
        Note("checked, deleting and back");
        E.Click("OKButton");
    }));
    // Trace: off as loaded, forced on and fixed while deleting, back to off; checked by the user,
    // it stays on after deleting is toggled on and off again.
    EXPECT_EQ(Seen, (QStringList{"opened: off", "deleting: on fixed", "not deleting: off",
                                 "checked, deleting and back: on"}));
    EXPECT_TRUE(Project.TestArchive());
    EXPECT_TRUE(Description.contains(QLatin1String("deleted after archiving")))
        << Description.toStdString();

    // A project that deletes, and never asked for the test itself, is saved as it was.
    Project.SetTestArchive(false);
    // Stored Test Archive off with deleting on: the box shows on and fixed, but OK saves the
    // stored false.
    Project.SetDeleteAddedFiles(true);
    Seen.clear();
    ASSERT_TRUE(E.Run(Project, [&] {
        Note("opened");
        E.Click("OKButton");
    }));
    EXPECT_EQ(Seen, QStringList{"opened: on fixed"});
    EXPECT_FALSE(Project.TestArchive());
}

TEST(EditProjectForm, APasswordThatCannotBeReadHereIsKeptUnlessRetyped)
{
    // A stored form that cannot be opened (another user's key, damaged text): the
    // project knows that it has a password, not which. OK must not turn that into
    // "no password", or the next run would write an unencrypted archive.
    QTemporaryDir KeyHome;
    // Points XDG_DATA_HOME at an empty temporary folder for this test; it is unset again at the
    // end.
    qputenv("XDG_DATA_HOME", KeyHome.path().toUtf8());
    const auto List =
        ListOf({QStringLiteral("P.ProjectName=Tool"), QStringLiteral("P.ZIPPassword=bwp1:AAAA")});
    TZIPProject Project;
    ASSERT_TRUE(Project.LoadFromList(*List, QStringLiteral("P.")));
    ASSERT_TRUE(Project.PasswordUnavailable());
    TEditor E;
    QString Placeholder;
    ASSERT_TRUE(E.Run(Project, [&] {
        // A placeholder in the empty edit tells the user a password exists without showing one.
        Placeholder = E.Edit("PasswordEdit")->placeholderText();
        E.Click("OKButton");
    }));
    EXPECT_FALSE(Placeholder.isEmpty());
    EXPECT_TRUE(Project.PasswordUnavailable());
    // OK with the edit left empty keeps the stored form and the unavailable state.
    EXPECT_EQ(Project.ZIPPasswordStored(), QStringLiteral("bwp1:AAAA"));

    ASSERT_TRUE(E.Run(Project, [&] {
        E.Edit("PasswordEdit")->setText(QStringLiteral("typed again"));
        E.Click("OKButton");
    }));
    EXPECT_FALSE(Project.PasswordUnavailable());
    // A retyped password replaces the stored one, and the project can read it again.
    EXPECT_EQ(Project.ZIPPassword(), QStringLiteral("typed again"));
    qunsetenv("XDG_DATA_HOME");
}

TEST(EditProjectForm, Screenshots)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    // An absolute-path row gives the screenshots a long row in the list.
    Project.AddSource(QStringLiteral("/home/me/tool/README.md"), false, true);
    bool Saved = false;
    E.Run(Project, [&] {
        Saved = bwtest::SaveScreenshots(E.Form, QStringLiteral("edit-project-form"));
        E.Click("CancelButton");
    });
    EXPECT_TRUE(Saved);
}

// Run once more by CTest on a 1024x600 screen and on a 1440x900 screen at scale 2;
// BW_EXPECT_SCREEN ("720x450") makes sure such a run got the screen it asked for.
TEST(EditorOnScreen, EveryFieldAndTheClosingButtonsCanBeReached)
{
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    for (const char *Pattern : {"bin/*.exe", "doc/**/*.md", "/home/me/tool/README.md"})
        Project.AddSource(QString::fromLatin1(Pattern), true, false);
    QStringList Unreachable, Closing;
    QRect Room, Frame;
    bool Saved = false;
    E.Run(Project, [&] {
        E.Form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&E.Form));
        Room = E.Form.screen()->availableGeometry();
        Frame = E.Form.frameGeometry();
        // A closing button counts as unreachable when it is hidden or does not lie wholly inside
        // the form's rectangle.
        for (const char *Name : {"OKButton", "CancelButton", "PreviewButton"}) {
            auto *Button = E.W<QPushButton>(Name);
            if (!Button->isVisible() ||
                !E.Form.rect().contains(QRect(Button->mapTo(&E.Form, QPoint()), Button->size())))
                Closing << QString::fromLatin1(Name);
        }
        // Each field, given the focus as its access key or Tab would, comes into sight.
        auto *Area = E.W<QScrollArea>("FieldsArea");
        QWidget *Viewport = Area->viewport();
        // Every named, visible and enabled line edit, button, combo box or item view inside the
        // scroll area is checked; names starting "qt_" are Qt's own internal children and are
        // skipped.
        for (QWidget *Field : Area->widget()->findChildren<QWidget *>()) {
            const bool IsField =
                qobject_cast<QLineEdit *>(Field) || qobject_cast<QAbstractButton *>(Field) ||
                qobject_cast<QComboBox *>(Field) || qobject_cast<QAbstractItemView *>(Field);
            if (!IsField || Field->objectName().isEmpty() ||
                Field->objectName().startsWith(QStringLiteral("qt_")) ||
                !Field->isVisibleTo(&E.Form) || !Field->isEnabled())
                continue;
            Field->setFocus();
            // Lets the scroll area react to the focus change and scroll before the position is
            // measured.
            QCoreApplication::processEvents();
            const QRect InView(Field->mapTo(Viewport, QPoint()), Field->size());
            // A field taller than the viewport can never fit, so for it a partial overlap is
            // enough; any other field must lie wholly inside.
            const bool Seen = InView.height() > Viewport->height()
                                  ? Viewport->rect().intersects(InView)
                                  : Viewport->rect().contains(InView);
            if (!Seen)
                Unreachable << Field->objectName() + QStringLiteral(" at %1,%2 %3x%4 in %5x%6")
                                                         .arg(InView.x())
                                                         .arg(InView.y())
                                                         .arg(InView.width())
                                                         .arg(InView.height())
                                                         .arg(Viewport->width())
                                                         .arg(Viewport->height());
        }
        // Scrolls back to the top so the screenshots show the start of the fields.
        Area->ensureVisible(0, 0);
        Saved = bwtest::SaveScreenshots(E.Form, QStringLiteral("edit-project-form-on-%1x%2-scale%3")
                                                    .arg(Room.width())
                                                    .arg(Room.height())
                                                    .arg(E.Form.devicePixelRatio()));
        E.Click("CancelButton");
    });
    // The size is checked only when the variable is set, so a plain run on any screen skips it.
    if (const QByteArray Expected = qgetenv("BW_EXPECT_SCREEN"); !Expected.isEmpty()) {
        EXPECT_EQ(QStringLiteral("%1x%2").arg(Room.width()).arg(Room.height()),
                  QString::fromLatin1(Expected));
    }
    // The whole window, frame included, must fit inside the screen's available area.
    EXPECT_TRUE(Room.contains(Frame))
        << Frame.width() << "x" << Frame.height() << " on " << Room.width() << "x" << Room.height();
    EXPECT_TRUE(Closing.isEmpty()) << Closing.join(u' ').toStdString();
    EXPECT_TRUE(Unreachable.isEmpty()) << Unreachable.join(u' ').toStdString();
    EXPECT_TRUE(Saved);
}

} // namespace

namespace
{

TEST(EditProjectForm, PreviewListsTheProjectAsEditedAndWritesNothing)
{
    QTemporaryDir Dir;
    const QString Src = Dir.filePath(QStringLiteral("src"));
    QDir().mkpath(Src + QStringLiteral("/sub"));
    for (const char *Name : {"a.txt", "b.log", "sub/c.txt"}) {
        QFile File(Src + QLatin1Char('/') + QString::fromLatin1(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("12345");
    }
    TEditor E;
    TZIPProject Project;
    FillProject(Project);
    // Sources() gives the project's list itself, so clear() leaves the project with no rows before
    // Before is taken.
    Project.Sources().clear();
    const QString Before = Describe(Project);
    TPreviewForm &Preview = E.Form.PreviewForm();
    QStringList Entries, Excluded;
    QString Status;
    E.Run(Project, [&] {
        E.Edit("SourceFolderEdit")->setText(Src);
        E.Edit("ExcludeEdit")->setText(QStringLiteral("*.log"));
        E.Form.HandleDropFiles(E.List(), {Src + QStringLiteral("/*")});
        E.Edit("OutputFolderEdit")->setText(Dir.filePath(QStringLiteral("out")));
        bwtest::WhenShown(Preview, [&] {
            // The preview scans in the background; the step waits up to 10 seconds for it to
            // finish before reading the views.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !Preview.Running(); }, 10000));
            auto *View = Child<QTreeWidget>(Preview, "EntriesView");
            for (int i = 0; i < View->topLevelItemCount(); ++i)
                Entries << View->topLevelItem(i)->text(1) + QLatin1Char('=') +
                               View->topLevelItem(i)->text(3);
            auto *Left = Child<QTreeWidget>(Preview, "ExcludedView");
            for (int i = 0; i < Left->topLevelItemCount(); ++i)
                Excluded << Left->topLevelItem(i)->text(0);
            Status = Child<QLabel>(Preview, "StatusLabel")->text();
            bwtest::SaveScreenshots(Preview, QStringLiteral("preview-form"));
            Child<QPushButton>(Preview, "CloseButton")->click();
        });
        E.Click("PreviewButton");
        E.Click("CancelButton");
    });
    EXPECT_EQ(Entries, QStringList{"a.txt=5"});
    EXPECT_EQ(Excluded, QStringList{Src + QStringLiteral("/b.log")});
    // "Version 1.1" because FillProject's Auto Increment raises 1.0 for the run being previewed.
    EXPECT_TRUE(Status.contains(QStringLiteral("Version 1.1: 1 entries in 1 archive(s)")))
        << Status.toStdString();
    // The output folder was never created, so the preview wrote nothing to disk.
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("out"))));
    // Cancel after the preview leaves the project exactly as it was before the dialog opened.
    EXPECT_EQ(Describe(Project), Before);
}

TEST(EditProjectForm, ClosingARunningPreviewStopsItFirst)
{
    TPreviewForm Preview;
    TZIPProject Project;
    Project.SetProjectName(QStringLiteral("P"));
    Project.SetZIPFileName(QStringLiteral("x.zip"));
    Project.SetSourceFolder(QStringLiteral("/usr"));
    // A recursive "*" over /usr gives the scan a whole system tree to walk, so it is still running
    // when reject is called.
    Project.AddSource(QStringLiteral("*"), true, false);
    Preview.Start(Project, QStringLiteral("/nonexistent-out"));
    Preview.reject(); // asks the scan to stop; the window waits for the worker
    // Waits up to 20 seconds for the worker to finish after the close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Preview.Running(); }, 20000));
    const QString Status = Child<QLabel>(Preview, "StatusLabel")->text();
    // The status text reports that the scan was stopped rather than completed.
    EXPECT_TRUE(Status.contains(QStringLiteral("stopped"))) << Status.toStdString();
}

} // namespace
