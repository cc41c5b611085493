/*
 * Tests the pattern dialog TSelectFileForm by opening it through the local Execute helper and
 * working its controls from a callback that runs once the dialog shows. The callback must close
 * the dialog with OK, Cancel or Escape before Execute can return. Values go in through a
 * TPatternValues and are written back only when OK closes the dialog. Controls are found by object
 * name with Child. Where a test browses for a file, a TFakeUiSeam supplies the picked path and
 * records the picker's title.
 */
#include "records/zip_project.h"
#include "support/access_keys.h"
#include "support/english_numbers.h"
#include "support/fake_ui_seam.h"
#include "support/files.h"
#include "support/modal.h"
#include "support/qt_print.h"
#include "support/screenshot.h"
#include "ui/select_file_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using bwtest::Child;

namespace
{

// The five values Execute passes to the form by reference. A default-constructed one has empty
// texts and both options off, which EveryCallReloadsAllControls relies on.
struct TPatternValues {
    QString FileName, Rename, Exclude;
    bool SubFolders = false, JunkPath = false;
};

// Runs Execute with Values, working the dialog with Step once it shows; Step must
// close the dialog.
bool Execute(TSelectFileForm &Form, TPatternValues &Values, const QString &SourceFolder,
             std::function<void()> Step)
{
    // Step is registered before the call because Execute does not return while the dialog is open.
    // A Step that leaves the dialog open keeps the test waiting.
    bwtest::WhenShown(Form, std::move(Step));
    return Form.Execute(Values.FileName, Values.Rename, Values.Exclude, Values.SubFolders,
                        Values.JunkPath, SourceFolder);
}

void Click(TSelectFileForm &Form, const char *Button)
{
    // ASSERT_TRUE in a void helper returns only from this helper: the test is marked failed, but
    // the caller goes on.
    QAbstractButton *B = Child<QAbstractButton>(Form, Button);
    ASSERT_TRUE(B);
    B->click();
}

TEST(SelectFileForm, OKIsEnabledExactlyWhileThereIsAPattern)
{
    TSelectFileForm Form;
    TPatternValues Values;
    std::vector<bool> Seen;
    // Traced: the line starts empty, so OK is off; "a" turns it on; Backspace empties the line and
    // turns it off; Return with OK disabled leaves the dialog open. That gives {false, true,
    // false, true}.
    const bool Ok = Execute(Form, Values, QString(), [&] {
        auto *OK = Child<QPushButton>(Form, "OKButton");
        auto *Pattern = Child<QLineEdit>(Form, "PatternEdit");
        Seen.push_back(OK->isEnabled());
        QTest::keyClick(Pattern, Qt::Key_A);
        Seen.push_back(OK->isEnabled());
        QTest::keyClick(Pattern, Qt::Key_Backspace);
        Seen.push_back(OK->isEnabled());
        QTest::keyClick(Pattern, Qt::Key_Return); // the default button is disabled
        Seen.push_back(Form.isVisible());
        Click(Form, "CancelButton");
    });
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Seen, (std::vector<bool>{false, true, false, true}));
}

TEST(SelectFileForm, OKReturnsEveryFieldAndCancelLeavesTheCallersValues)
{
    TSelectFileForm Form;
    // Fill sets every field to the opposite of its starting value, both checkboxes included, so a
    // field that is not written back on OK would show up.
    const auto Fill = [&] {
        Child<QLineEdit>(Form, "PatternEdit")->setText(QStringLiteral("**/*.txt"));
        Child<QLineEdit>(Form, "RenameEdit")->setText(QStringLiteral("{Name}.bak"));
        Child<QLineEdit>(Form, "ExcludeEdit")->setText(QStringLiteral("a*;b?"));
        Child<QCheckBox>(Form, "SubFoldersCheckBox")->setChecked(false);
        Child<QCheckBox>(Form, "JunkPathCheckBox")->setChecked(true);
    };
    // SubFolders starts true and JunkPath false, the reverse of what Fill sets.
    TPatternValues Values{QStringLiteral("*.dll"), QStringLiteral("r"), QStringLiteral("x"), true,
                          false};
    EXPECT_FALSE(Execute(Form, Values, QStringLiteral("/src"), [&] {
        Fill();
        Click(Form, "CancelButton");
    }));
    EXPECT_EQ(Values.FileName, QStringLiteral("*.dll"));
    EXPECT_EQ(Values.Rename, QStringLiteral("r"));
    EXPECT_EQ(Values.Exclude, QStringLiteral("x"));
    EXPECT_TRUE(Values.SubFolders);
    EXPECT_FALSE(Values.JunkPath);

    // Escape closes without OK as well.
    EXPECT_FALSE(Execute(Form, Values, QString(), [&] {
        Fill();
        QTest::keyClick(&Form, Qt::Key_Escape);
    }));
    EXPECT_EQ(Values.FileName, QStringLiteral("*.dll"));

    EXPECT_TRUE(Execute(Form, Values, QStringLiteral("/src"), [&] {
        Fill();
        Click(Form, "OKButton");
    }));
    EXPECT_EQ(Values.FileName, QStringLiteral("**/*.txt"));
    EXPECT_EQ(Values.Rename, QStringLiteral("{Name}.bak"));
    EXPECT_EQ(Values.Exclude, QStringLiteral("a*;b?"));
    EXPECT_FALSE(Values.SubFolders);
    EXPECT_TRUE(Values.JunkPath);
}

TEST(SelectFileForm, EveryCallReloadsAllControls)
{
    TSelectFileForm Form;
    TPatternValues First{QStringLiteral("one"), QStringLiteral("r1"), QStringLiteral("e1"), true,
                         true};
    Execute(Form, First, QStringLiteral("/a"), [&] { Click(Form, "CancelButton"); });
    // Second is default-constructed, so each control must show an empty or unchecked value rather
    // than what First left behind, and the source folder must be empty too.
    TPatternValues Second;
    QStringList Shown;
    Execute(Form, Second, QString(), [&] {
        Shown << Child<QLineEdit>(Form, "PatternEdit")->text()
              << Child<QLineEdit>(Form, "RenameEdit")->text()
              << Child<QLineEdit>(Form, "ExcludeEdit")->text();
        EXPECT_FALSE(Child<QCheckBox>(Form, "SubFoldersCheckBox")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(Form, "JunkPathCheckBox")->isChecked());
        EXPECT_FALSE(Child<QPushButton>(Form, "OKButton")->isEnabled());
        EXPECT_TRUE(Form.SourceFolder().isEmpty());
        Click(Form, "CancelButton");
    });
    EXPECT_EQ(Shown, (QStringList{QString(), QString(), QString()}));
}

struct TPickCase {
    const char *Name;
    const char *SourceFolder;
    const char *Picked;
    const char *Expected;
};

// A picked path loses the source folder only when it lies under that folder with the same letter
// case and at a separator boundary. For example "/srcx/a.dll" is not under "/src", and "/src/"
// with "/src/a.dll" gives "a.dll" rather than "/a.dll".
const TPickCase PickCases[] = {
    {"InsideTheSourceFolder", "/src", "/src/lib/a.dll", "lib/a.dll"},
    {"OutsideTheSourceFolder", "/src", "/other/a.dll", "/other/a.dll"},
    {"OtherLetterCaseKeepsTheFullPath", "/src", "/SRC/b.txt", "/SRC/b.txt"},
    {"AFolderThatOnlyStartsAlike", "/src", "/srcx/a.dll", "/srcx/a.dll"},
    {"EmptySourceFolderKeepsTheFullPath", "", "/src/a.dll", "/src/a.dll"},
    {"TrailingSlashGetsNoSecondOne", "/src/", "/src/a.dll", "a.dll"},
    {"TypedBackslashSeparatesToo", "/src\\", "/src/a.dll", "a.dll"},
};

TEST(SelectFileForm, PickedFilesLoseTheSourceFolderPrefix)
{
    TFakeUiSeam Seam;
    TSelectFileForm Form;
    for (const TPickCase &Case : PickCases) {
        SCOPED_TRACE(Case.Name);
        // Queues the one path the fake picker returns when Browse is clicked in this case.
        Seam.PickedPaths << QString::fromUtf8(Case.Picked);
        TPatternValues Values;
        EXPECT_TRUE(Execute(Form, Values, QString::fromUtf8(Case.SourceFolder), [&] {
            Click(Form, "BrowseButton");
            Click(Form, "OKButton");
        }));
        EXPECT_EQ(Values.FileName, QString::fromUtf8(Case.Expected));
        // Each browse records the picker's title, so the last entry belongs to this case.
        EXPECT_EQ(Seam.Pickers.last(), QStringLiteral("Open File"));
    }
}

TEST(SelectFileForm, ACancelledPickKeepsThePattern)
{
    // No path is queued, so the browse yields nothing and OK returns the pattern the caller passed
    // in.
    TFakeUiSeam Seam;
    TSelectFileForm Form;
    TPatternValues Values;
    Values.FileName = QStringLiteral("keep.txt");
    Execute(Form, Values, QStringLiteral("/src"), [&] {
        Click(Form, "BrowseButton");
        Click(Form, "OKButton");
    });
    EXPECT_EQ(Values.FileName, QStringLiteral("keep.txt"));
}

TEST(SelectFileForm, OfSeveralDroppedFilesTheLastRemainsRelative)
{
    TSelectFileForm Form;
    TPatternValues Values;
    Execute(Form, Values, QStringLiteral("/src"), [&] {
        // Each dropped file replaces the line in turn, so only the last one stands.
        // "/src/lib/c.txt" under "/src" becomes "lib/c.txt".
        Form.HandleDropFiles(Child<QLineEdit>(Form, "PatternEdit"),
                             {QStringLiteral("/src/a.txt"), QStringLiteral("/elsewhere/b.txt"),
                              QStringLiteral("/src/lib/c.txt")});
        Click(Form, "OKButton");
    });
    EXPECT_EQ(Values.FileName, QStringLiteral("lib/c.txt"));
}

TEST(SelectFileForm, AnExclusionThatCannotCompileIsMarked)
{
    TSelectFileForm Form;
    TPatternValues Values;
    bool ShownForGood = true, ShownForBad = false;
    Execute(Form, Values, QString(), [&] {
        auto *Exclude = Child<QLineEdit>(Form, "ExcludeEdit");
        auto *Problem = Child<QLabel>(Form, "ExcludeProblemLabel");
        Exclude->setText(QStringLiteral("*.tmp;~*"));
        // A plain wildcard list compiles, so the problem label must stay hidden.
        ShownForGood = Problem->isVisible();
        // PCRE2 refuses a pattern longer than its limit on compiled size.
        Exclude->setText(QString(70000, QLatin1Char('a')) + QStringLiteral("*(?"));
        // For the pattern that fails to compile, the label must both show and carry a message.
        ShownForBad = Problem->isVisible() && !Problem->text().isEmpty();
        Click(Form, "CancelButton");
    });
    EXPECT_FALSE(ShownForGood);
    EXPECT_TRUE(ShownForBad);
}

QString CountShown(TSelectFileForm &Form)
{
    // Waits up to 20 seconds for the count to finish. A hidden label is returned as an empty
    // string, which is what the test expects when there is nothing to count.
    auto *Label = Child<QLabel>(Form, "CountLabel");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !Label->text().startsWith(QStringLiteral("Counting")); }, 20000));
    return Label->isVisible() ? Label->text() : QString();
}

TEST(SelectFileForm, SaysWhatTheLineWouldStoreWhileItIsTyped)
{
    TEnglishNumbers English;
    QTemporaryDir Dir;
    for (const char *Name : {"a.txt", "b.txt", "sub/c.txt", "d.log"})
        WriteFile(Dir.filePath(QString::fromLatin1(Name)), "12345");
    // With b* excluded by the project, b.txt is never counted, whatever the line says.
    TZIPProject Project; // the project's own exclusions count too
    Project.SetExcludeFiles(QStringLiteral("b*"));
    Project.SetZIPFileName(QStringLiteral("x.zip"));
    TSelectFileForm Form;
    Form.SetProject(Project, Dir.filePath(QStringLiteral("out")));
    QStringList Shown;
    TPatternValues Values;
    Execute(Form, Values, Dir.path(), [&] {
        auto *Pattern = Child<QLineEdit>(Form, "PatternEdit");
        Shown << CountShown(Form); // nothing typed, nothing to count
        // Every file holds 5 bytes. "*.txt" in the top folder matches a.txt and b.txt, but b.txt
        // is excluded, giving 1 file and 5 bytes. The label first reads "Counting..." until the
        // count ends.
        QTest::keyClicks(Pattern, QStringLiteral("*.txt"));
        Shown << Child<QLabel>(Form, "CountLabel")->text() << CountShown(Form);
        // Subfolders add sub/c.txt: 2 files, 10 bytes.
        Child<QCheckBox>(Form, "SubFoldersCheckBox")->setChecked(true);
        Shown << CountShown(Form);
        // The line's own a* drops a.txt, leaving only sub/c.txt: 1 file, 5 bytes.
        Child<QLineEdit>(Form, "ExcludeEdit")->setText(QStringLiteral("a*"));
        Shown << CountShown(Form);
        Pattern->setText(QStringLiteral("*.none"));
        Shown << CountShown(Form);
        // An empty line hides the label again, which CountShown returns as "".
        Pattern->clear();
        Shown << CountShown(Form);
        Click(Form, "CancelButton");
    });
    EXPECT_EQ(Shown,
              (QStringList{"", "Counting...", "Now: 1 file, 5 bytes", "Now: 2 files, 10 bytes",
                           "Now: 1 file, 5 bytes", "Now: 0 files, 0 bytes", ""}));
}

struct TLineWarningCase {
    const char *Name;
    const char *SourceFolder; // "@" stands for an existing folder
    const char *Pattern;
    const char *Rename;
    bool JunkPath;
    const char *Warning; // a part of the warning; empty for none
};

// The missing-folder warnings apply only when the pattern is relative; an absolute pattern reads
// its own folder. A path that leads out with ".." warns unless JunkPath or a rename without {Path}
// drops the path. ".." inside a name such as "a..b" is not a step out.
const TLineWarningCase LineWarningCases[] = {
    {"AllWell", "@", "*.txt", "", false, ""},
    {"MissingSourceFolder", "@/gone", "*.txt", "", false, "does not exist"},
    {"SourceFolderIsAFile", "@/file.txt", "*.txt", "", false, "is not a folder"},
    {"AnAbsolutePatternReadsItsOwnFolder", "@/gone", "/tmp/*.txt", "", false, ""},
    {"NoSourceFolder", "", "*.txt", "", false, ""},
    {"PatternLeadsOut", "@", "../*.txt", "", false, "lead out of the archive's folder"},
    {"TypedBackslashesLeadOutToo", "@", "\\..\\x\\*.txt", "", false, "lead out"},
    {"JunkPathKeepsOnlyTheName", "@", "../*.txt", "", true, ""},
    {"RenameDropsThePath", "@", "../*.txt", "{Name}{Ext}", false, ""},
    {"RenameKeepsThePath", "@", "../*.txt", "{Path}", false, "lead out"},
    {"RenameLeadsOut", "@", "sub/*.txt", "../{File}", false, "lead out"},
    {"RenameLeadsOutWithBackslash", "@", "*.txt", "..\\{File}", false, "lead out"},
    {"TwoDotsInsideAName", "@", "a..b/*.txt", "x..{Ext}", false, ""},
};

TEST(SelectFileForm, WarnsAtOnceOfAMissingSourceFolderAndOfNamesLeadingOut)
{
    QTemporaryDir Dir;
    WriteFile(Dir.filePath(QStringLiteral("file.txt")), "x");
    TSelectFileForm Form;
    for (const TLineWarningCase &Case : LineWarningCases) {
        SCOPED_TRACE(Case.Name);
        // "@" becomes the temporary folder, so "@/file.txt" names the file written above.
        const QString Folder = QString::fromUtf8(Case.SourceFolder).replace(u'@', Dir.path());
        TPatternValues Values{QString::fromUtf8(Case.Pattern),
                              QString::fromUtf8(Case.Rename),
                              {},
                              false,
                              Case.JunkPath};
        QString Shown;
        Execute(Form, Values, Folder, [&] {
            auto *Warning = Child<QLabel>(Form, "LineProblemLabel");
            Shown = Warning->isVisible() ? Warning->text() : QString();
            Click(Form, "CancelButton");
        });
        // An empty Warning means no label may show. A non-empty one must show and, on the next
        // check, contain that text; contains("") always holds, so that check passes for the
        // no-warning cases.
        EXPECT_EQ(Shown.isEmpty(), *Case.Warning == 0) << Shown.toStdString();
        EXPECT_TRUE(Shown.contains(QString::fromUtf8(Case.Warning))) << Shown.toStdString();
    }
}

TEST(SelectFileForm, NoAccessKeyIsSharedAndHintsDescribeTheirFields)
{
    TSelectFileForm Form;
    TPatternValues Values;
    QStringList Shared;
    Execute(Form, Values, QString(), [&] {
        // Collected while the dialog is shown, since the access keys are read from the live
        // controls.
        Shared = bwtest::SharedAccessKeys(Form);
        Click(Form, "CancelButton");
    });
    EXPECT_TRUE(Shared.isEmpty()) << Shared.join(u'\n').toStdString();
    const std::pair<const char *, const char *> Hints[] = {
        {"PatternEdit", "** - Recursive directory match"},
        {"RenameEdit", "Tags: {Path}, {Dir}, {File}, {Name}, {Ext}."},
        {"ExcludeEdit", "Delimited by ; (semicolon).  You can use wildcards (?, *)."},
    };
    for (const auto &[Field, Text] : Hints) {
        SCOPED_TRACE(Field);
        const QString Description = Child<QLineEdit>(Form, Field)->accessibleDescription();
        EXPECT_TRUE(Description.contains(QString::fromUtf8(Text))) << Description.toStdString();
        bool Readable = false;
        // A label whose text equals the field's description must exist and be enabled. If several
        // match, the last one decides.
        for (QLabel *Label : Form.findChildren<QLabel *>())
            if (Label->text() == Description)
                Readable = Label->isEnabled();
        EXPECT_TRUE(Readable);
    }
}

TEST(SelectFileForm, Screenshots)
{
    TEnglishNumbers English;
    QTemporaryDir Dir;
    for (const char *Name : {"bin/a.dll", "bin/x64/b.dll", "bin/a.pdb"})
        WriteFile(Dir.filePath(QString::fromLatin1(Name)), QByteArray(1500, 'x'));
    TSelectFileForm Form;
    TPatternValues Values{QStringLiteral("bin/**/*.dll"), QStringLiteral("{Dir}/{Name}{Ext}"),
                          QStringLiteral("*.pdb;~*"), true, false};
    bool Saved = false;
    Execute(Form, Values, Dir.path(), [&] {
        EXPECT_EQ(CountShown(Form), QStringLiteral("Now: 2 files, 3.0 kB"));
        Saved = bwtest::SaveScreenshots(Form, QStringLiteral("select-file-form"));
        Click(Form, "CancelButton");
    });
    EXPECT_TRUE(Saved);
}

} // namespace
