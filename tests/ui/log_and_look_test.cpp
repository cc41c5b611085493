/*
 * Exercises the main window's log page and its look over the two-project fixture: how the log view
 * follows new lines, finds text both ways, filters to failure lines, copies and saves, marks
 * failures in bold, and takes a whole batch as one document change. Each test shows the form when
 * it needs real layout, switches to the Log page, writes lines through LogMsg, LogFailureMsg or
 * LogLines, and then reads the editor's document, cursor and scroll bars. The last tests check
 * captions, the About page and the screenshots.
 */
#include "main_form_fixture.h"

#include "support/screenshot.h"
#include "ui/about_page.h"
#include "ui/log_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>

using namespace bwtest;

namespace
{

// Adds nothing to the fixture; the name only groups these tests.
class LogAndLookTest : public TwoProjectsFormTest
{
};

TEST_F(LogAndLookTest, LogFollowsNewLinesOnlyAtTheBottom)
{
    Form->resize(800, 400);
    Form->show();
    Form->Pages().setCurrentIndex(TBWMainForm::pgLog);
    // The vertical bar is taken after the page is current, so its range reflects the shown editor.
    QScrollBar *Bar = Form->LogPage().Editor().verticalScrollBar();
    for (int I = 0; I < 200; ++I)
        Form->LogMsg(QStringLiteral("line %1").arg(I));
    EXPECT_EQ(Bar->value(), Bar->maximum());
    // Scrolling away from the bottom must stop the follow, so the next line leaves the value at
    // 10.
    Bar->setValue(10);
    Form->LogMsg(QStringLiteral("one more"));
    EXPECT_EQ(Bar->value(), 10);
    // A text of two lines: the status shows the second.
    Form->LogMsg(QStringLiteral("first\nsecond"));
    // The status label shows only the last line of a message and may update later, so it is
    // polled.
    EXPECT_TRUE(
        WaitUntil([this] { return Form->StatusLabel().text() == QStringLiteral("second"); }));
    // An empty message adds no line, so the text still ends with the two-line message.
    Form->LogMsg(QString());
    EXPECT_TRUE(Form->LogPage().Text().endsWith(QStringLiteral("first\nsecond")));
}

TEST_F(LogAndLookTest, LogKeepsFollowingOnceALineIsWiderThanTheView)
{
    Form->resize(800, 400);
    Form->show();
    Form->Pages().setCurrentIndex(TBWMainForm::pgLog);
    // Scroll bar visibility only settles once the window is really exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QScrollBar *Bar = Form->LogPage().Editor().verticalScrollBar();
    for (int I = 0; I < 100; ++I)
        Form->LogMsg(QStringLiteral("line %1").arg(I));
    // The horizontal scroll bar comes with the wide line, later than the text.
    Form->LogMsg(QStringLiteral("wide ") + QString(600, QLatin1Char('x')));
    // Letting events run makes the horizontal bar appear, which shrinks the view and raises the
    // vertical maximum; the next line must still follow to that new maximum.
    QCoreApplication::processEvents();
    Form->LogMsg(QStringLiteral("after the wide line"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->LogPage().Editor().horizontalScrollBar()->isVisible());
    EXPECT_EQ(Bar->value(), Bar->maximum());
    Form->LogMsg(QStringLiteral("and one more"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Bar->value(), Bar->maximum());
}

TEST_F(LogAndLookTest, FindGoesBothWaysAndAFailedFindLeavesTheViewAlone)
{
    Form->resize(800, 400);
    Form->show();
    Form->Pages().setCurrentIndex(TBWMainForm::pgLog);
    TLogPage &Log = Form->LogPage();
    for (int I = 0; I < 200; ++I)
        Form->LogMsg(QStringLiteral("line %1 %2").arg(I).arg(I % 50 == 7 ? "mark" : ""));
    QScrollBar *Bar = Log.Editor().verticalScrollBar();
    ASSERT_TRUE(Log.FindNext(QStringLiteral("mark")));
    const auto Line = [&] { return Log.Editor().textCursor().blockNumber(); };
    EXPECT_EQ(Line(), 7);
    ASSERT_TRUE(Log.FindNext(QStringLiteral("mark")));
    EXPECT_EQ(Line(), 57);
    ASSERT_TRUE(Log.FindPrevious(QStringLiteral("mark")));
    EXPECT_EQ(Line(), 7);
    ASSERT_TRUE(Log.FindPrevious(QStringLiteral("mark"))) << "wraps around";
    EXPECT_EQ(Line(), 157);

    // Scroll position and cursor are kept to prove a failed find moves neither.
    const int Kept = Bar->value();
    const QTextCursor Cursor = Log.Editor().textCursor();
    EXPECT_FALSE(Log.FindNext(QStringLiteral("absent")));
    EXPECT_EQ(Bar->value(), Kept);
    EXPECT_EQ(Log.Editor().textCursor(), Cursor);
    EXPECT_EQ(Log.FindResult().text(), QStringLiteral("Not found."));

    // Shift+Return in the field finds backwards, Return forwards.
    Log.FindEdit().setText(QStringLiteral("mark"));
    QTest::keyClick(&Log.FindEdit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Line(), 107);
    QTest::keyClick(&Log.FindEdit(), Qt::Key_Return);
    EXPECT_EQ(Line(), 157);
}

TEST_F(LogAndLookTest, FindOpensFromAnyPage)
{
    Form->show();
    // Key sequences reach the window's shortcut only once it is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->Pages().setCurrentIndex(TBWMainForm::pgProjects);
    // Focus is left in the project list, away from the log, to show the shortcut works from there.
    ProjectView().setFocus();
    QTest::keySequence(Form.get(), QKeySequence::Find);
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgLog);
    EXPECT_TRUE(Form->LogPage().FindEdit().hasFocus());
}

TEST_F(LogAndLookTest, FailuresOnlyShowsTheFailureLinesAndFindsAmongThem)
{
    Form->resize(800, 400);
    Form->show();
    Form->Pages().setCurrentIndex(TBWMainForm::pgLog);
    TLogPage &Log = Form->LogPage();
    Form->LogMsg(QStringLiteral("ZIP: a.txt"));
    Form->LogFailureMsg(QStringLiteral("Skipped: b.txt (no access)"));
    Form->LogMsg(QStringLiteral("ZIP: b2.txt"));
    // Checking the box after three lines must hide plain lines already written as well as those
    // written later.
    Log.FailuresOnlyBox().setChecked(true);
    Form->LogMsg(QStringLiteral("ZIP: c.txt"));
    Form->LogFailureMsg(QStringLiteral("Unable to create zip directory: /x"));
    QStringList Visible;
    for (QTextBlock B = Log.Editor().document()->begin(); B.isValid(); B = B.next())
        if (B.isVisible())
            Visible << B.text();
    EXPECT_EQ(Visible,
              (QStringList{"Skipped: b.txt (no access)", "Unable to create zip directory: /x"}));
    Log.Editor().moveCursor(QTextCursor::Start);
    ASSERT_TRUE(Log.FindNext(QStringLiteral("b")));
    EXPECT_EQ(Log.Editor().textCursor().blockNumber(), 1) << "the hidden first line is passed";
    // "c.txt" occurs only in a hidden plain line, so the search skips it and reports nothing.
    EXPECT_FALSE(Log.FindNext(QStringLiteral("c.txt")));
    // The text itself is whole.
    EXPECT_EQ(Log.Text().count(QLatin1Char('\n')), 4);
    Log.FailuresOnlyBox().setChecked(false);
    EXPECT_TRUE(Log.Editor().document()->firstBlock().isVisible());
}

TEST_F(LogAndLookTest, FindCopyAndSave)
{
    TLogPage &Log = Form->LogPage();
    Form->LogMsg(QStringLiteral("alpha"));
    Form->LogMsg(QStringLiteral("beta"));
    EXPECT_TRUE(Log.FindNext(QStringLiteral("beta")));
    EXPECT_EQ(Log.Editor().textCursor().selectedText(), QStringLiteral("beta"));
    EXPECT_FALSE(Log.FindNext(QStringLiteral("gamma")));
    Log.Editor().moveCursor(QTextCursor::Start);
    // The copied text is the whole log with no trailing newline, while the saved file below ends
    // with one.
    Action(maCopyLog)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha\nbeta"));
    // The fake seam answers the save dialog with this queued path.
    Seam.PickedPaths.enqueue(Path(QStringLiteral("log.txt")));
    Action(maSaveLog)->trigger();
    QFile Saved(Path(QStringLiteral("log.txt")));
    ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(Saved.readAll(), QByteArray("alpha\nbeta\n"));
}

TEST_F(LogAndLookTest, FailureLinesAreMarkedWithoutChangingTheirText)
{
    TLogPage &Log = Form->LogPage();
    Form->LogMsg(QStringLiteral("Project \"Docs\"..."));
    Form->LogFailureMsg(
        QStringLiteral("Cannot write the file \"a.zip\": No space left on device."));
    Form->LogMsg(QStringLiteral("Completed."));
    EXPECT_EQ(Log.Text(),
              QStringLiteral("Project \"Docs\"...\n"
                             "Cannot write the file \"a.zip\": No space left on device.\n"
                             "Completed."));
    // Only the middle line is a failure.
    const bool Expected[] = {false, true, false};
    QTextBlock Block = Log.Editor().document()->firstBlock();
    for (int Line = 0; Line < 3; ++Line, Block = Block.next()) {
        SCOPED_TRACE(Line);
        EXPECT_EQ(Log.IsFailureLine(Line), Expected[Line]);
        // The mark is on the whole line, and a line after a failure starts plain again.
        QTextCursor End(Block);
        // The format at the end of each block shows whether the bold covers the whole line and
        // stops before the next.
        End.movePosition(QTextCursor::EndOfBlock);
        EXPECT_EQ(End.charFormat().fontWeight() == QFont::Bold, Expected[Line]);
    }
}

TEST_F(LogAndLookTest, AQueuedBatchIsOneChangeOfTheLogPage)
{
    Form->resize(800, 400);
    Form->show();
    Form->Pages().setCurrentIndex(TBWMainForm::pgLog);
    TLogPage &Log = Form->LogPage();
    Form->LogMsg(QStringLiteral("before"));
    std::vector<TLogLine> Batch;
    QStringList Expected{QStringLiteral("before")};
    for (int I = 0; I < 300; ++I) {
        const QString Text = QStringLiteral("ZIP: %1.txt").arg(I);
        Batch.push_back({TLogLine::lkPlain, Text});
        Expected << Text;
    }
    Batch[100] = {TLogLine::lkFailure, QStringLiteral("Unable to read \"100.txt\".")};
    Expected[101] = Batch[100].Text;
    // A progress entry adds no line to the text.
    Batch.push_back({TLogLine::lkProgress, QString(), 7, 0, 9});
    // A failure holding a newline becomes two lines, 301 and 302, both marked as failures.
    Batch.push_back({TLogLine::lkFailure, QStringLiteral("first\nsecond")});
    Expected << QStringLiteral("first") << QStringLiteral("second");

    // Counting contentsChange shows the 302 new lines enter the document in a single edit.
    QSignalSpy Changes(Log.Editor().document(), &QTextDocument::contentsChange);
    Form->LogLines(Batch);
    EXPECT_EQ(Changes.count(), 1);
    EXPECT_EQ(Log.Text(), Expected.join(QLatin1Char('\n')));
    // The lines checked sit on each side of every failure, so the marks neither spread nor fall
    // short.
    for (int Line : {0, 1, 100, 101, 102, 301, 302}) {
        SCOPED_TRACE(Line);
        const bool Failure = Line == 101 || Line >= 301;
        EXPECT_EQ(Log.IsFailureLine(Line), Failure);
        QTextCursor End(Log.Editor().document()->findBlockByNumber(Line));
        End.movePosition(QTextCursor::EndOfBlock);
        EXPECT_EQ(End.charFormat().fontWeight() == QFont::Bold, Failure);
    }
    QScrollBar *Bar = Log.Editor().verticalScrollBar();
    EXPECT_EQ(Bar->value(), Bar->maximum());
    EXPECT_TRUE(
        WaitUntil([this] { return Form->StatusLabel().text() == QStringLiteral("second"); }));
}

TEST_F(LogAndLookTest, CaptionsAndAboutTexts)
{
    // The title starts with the name and version; the rest inside the bracket is not checked.
    EXPECT_TRUE(Form->windowTitle().startsWith(QStringLiteral("Bundlewick 1.34 [")));
    // Nothing has run: no outcome is shown.
    EXPECT_TRUE(Form->StatusLabel().text().isEmpty());
    EXPECT_TRUE(Form->LastBatchLabel().text().isEmpty());
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgProjects);
    // The About page is reached through its tab index.
    auto *About = static_cast<TAboutPage *>(Form->Pages().widget(TBWMainForm::pgAbout));
    EXPECT_EQ(About->TitleLabel().text(), QStringLiteral("Bundlewick 1.34"));
    EXPECT_TRUE(
        About->NoticeLabel().text().endsWith(QString::number(QDate::currentDate().year() % 100)));
    EXPECT_EQ(About->EditionLabel().text(), QStringLiteral("64-Bit Edition"));
    QStringList Tabs;
    for (int I = 0; I < Form->Pages().count(); ++I)
        Tabs << PlainCaption(Form->Pages().tabText(I));
    // Tab texts are compared through PlainCaption, in page order.
    EXPECT_EQ(Tabs, (QStringList{"Projects", "ZIP Files", "Log", "About"}));
    // The manual opens, or the user hears why not.
    auto *Link = About->findChild<QLabel *>(QStringLiteral("AboutMakerLink"));
    ASSERT_TRUE(Link);
    // Making the open fail should give exactly one warning that names the document it tried to
    // open.
    Seam.Opens = false;
    Q_EMIT Link->linkActivated(QStringLiteral("manual"));
    ASSERT_EQ(Seam.OpenedDocuments.size(), 1);
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Seam.LastText().contains(Seam.OpenedDocuments[0]));
}

TEST_F(LogAndLookTest, ScreenshotsOfEveryPage)
{
    // A fixed size keeps the saved pictures the same size between runs.
    Form->resize(1026, 595);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // A selected project gives the Projects page its usual filled look.
    SelectProjectRow(0);
    for (int I = 0; I < 5; ++I)
        Form->LogMsg(QStringLiteral("[12/15/2026 9:05:0%1] Project \"Docs\"...").arg(I));
    Form->LogFailureMsg(
        QStringLiteral("Cannot write the file \"/srv/out/Docs.zip\": No space left on device."));
    const char *Names[] = {"main-projects", "main-zipfiles", "main-log", "main-about"};
    for (int Page = 0; Page < 4; ++Page) {
        Form->Pages().setCurrentIndex(Page);
        // Events run before each capture so the newly current page is laid out and painted.
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshots(*Form, QString::fromLatin1(Names[Page])));
    }
}

} // namespace
