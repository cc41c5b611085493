// Accessibility and theme: what a screen reader and the keyboard reach, colours that
// follow the palette, and a word when nothing could be opened. Also the screenshots of
// the main window at the sizes of small and large screens.
#include "main_form_fixture.h"

#include "support/access_keys.h"
#include "support/screenshot.h"
#include "ui/edit_project_form.h"
#include "ui/log_page.h"
#include "ui/preview_form.h"
#include "ui/select_file_form.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QLabel>
#include <QTabWidget>

using namespace bwtest;

namespace
{

class AccessTest : public TwoProjectsFormTest
{
};

TEST_F(AccessTest, NoTwoControlsOfAWindowShareAnAccessKey)
{
    Form->show();
    for (int Page = 0; Page < Form->Pages().count(); ++Page) {
        Form->Pages().setCurrentIndex(Page);
        EXPECT_EQ(SharedAccessKeys(*Form), QStringList()) << "page " << Page;
    }
    TSelectFileForm Pattern;
    Pattern.show();
    EXPECT_EQ(SharedAccessKeys(Pattern), QStringList());
    TPreviewForm Preview;
    Preview.show();
    EXPECT_EQ(SharedAccessKeys(Preview), QStringList());
    TEditProjectForm Editor;
    Editor.show();
    EXPECT_EQ(SharedAccessKeys(Editor), QStringList());
}

TEST_F(AccessTest, EveryCommandHasAnAccessKeyOrAShortcut)
{
    for (int A = 0; A < maActionCount; ++A) {
        const QAction *Command = Action(TMainAction(A));
        EXPECT_TRUE(!AccessKeyOf(Command->text()).isEmpty() || !Command->shortcuts().isEmpty())
            << Command->objectName().toStdString();
    }
    // The tabs too.
    for (int Page = 0; Page < Form->Pages().count(); ++Page)
        EXPECT_FALSE(AccessKeyOf(Form->Pages().tabText(Page)).isEmpty()) << Page;
}

// What reaches a screen reader: the status line's name is the text shown (a label
// without a name of its own tells each change of its text as a change of its name).
TEST_F(AccessTest, StatusLineIsReadByAScreenReader)
{
    QAccessibleInterface *Status = QAccessible::queryAccessibleInterface(&Form->StatusLabel());
    ASSERT_TRUE(Status);
    EXPECT_TRUE(Form->StatusLabel().accessibleName().isEmpty());
    EXPECT_EQ(Status->text(QAccessible::Description), QStringLiteral("Status"));
    Form->LogMsg(QStringLiteral("Project \"Docs\"..."));
    ASSERT_TRUE(WaitUntil([this] { return !Form->StatusLabel().text().isEmpty(); }));
    EXPECT_EQ(Status->text(QAccessible::Name), QStringLiteral("Project \"Docs\"..."));
}

TEST_F(AccessTest, ScheduleFieldsAndCheckableRowsSayWhatTheyAre)
{
    for (QComboBox *Box : {&Form->RunPanel().HourBox(), &Form->RunPanel().MinuteBox()}) {
        QAccessibleInterface *Field = QAccessible::queryAccessibleInterface(Box->lineEdit());
        ASSERT_TRUE(Field);
        EXPECT_EQ(Field->text(QAccessible::Name), Box->accessibleName());
        EXPECT_FALSE(Box->accessibleName().isEmpty());
    }
    Form->show();
    QAccessibleInterface *List = QAccessible::queryAccessibleInterface(&ProjectView());
    ASSERT_TRUE(List && List->tableInterface());
    QAccessibleInterface *First = List->tableInterface()->cellAt(0, 0);
    QAccessibleInterface *Second = List->tableInterface()->cellAt(1, 0);
    ASSERT_TRUE(First && Second);
    EXPECT_TRUE(First->state().checkable);
    EXPECT_TRUE(First->state().checked);
    EXPECT_TRUE(Second->state().checkable);
    EXPECT_FALSE(Second->state().checked);
}

TEST_F(AccessTest, LinksTakeThePalettesLinkColourAlsoWhenItChanges)
{
    const QList<QLabel *> Links = {Form->findChild<QLabel *>(QStringLiteral("CheckAllLink")),
                                   Form->findChild<QLabel *>(QStringLiteral("AboutMakerLink"))};
    const QPalette Light = QApplication::palette();
    for (QLabel *Link : Links) {
        ASSERT_TRUE(Link);
        EXPECT_TRUE(Link->text().contains(Light.color(QPalette::Link).name()));
    }
    QApplication::setPalette(DarkPalette());
    QCoreApplication::processEvents(); // the change reaches the widgets as events
    for (QLabel *Link : Links)
        EXPECT_TRUE(Link->text().contains(DarkPalette().color(QPalette::Link).name()))
            << Link->objectName().toStdString();
    QApplication::setPalette(Light);
}

TEST_F(AccessTest, ExploreSaysWhenNothingCouldBeOpened)
{
    Seam.Opens = false;
    SelectProjectRow(0);
    Action(maOpenSourceFolder)->trigger();
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Seam.LastText().contains(Path(QStringLiteral("src"))));
    EXPECT_TRUE(Seam.LastText().contains(QStringLiteral("no file manager")));
    Seam.Opens = true;
    Action(maOpenSourceFolder)->trigger();
    EXPECT_EQ(Seam.Messages.size(), 1);
}

TEST_F(AccessTest, DeletingAProjectAsksWithNoAsTheDefault)
{
    SelectProjectRow(0);
    Action(maDeleteProject)->trigger();
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Default, QMessageBox::No);
    EXPECT_EQ(ProjectNames().size(), 2);
}

// The main window as a user sees it on a netbook, on a laptop in a light and a dark
// theme, and at scale 2 on the same laptop (720 by 450 device-independent pixels).
TEST_F(AccessTest, ScreenshotsOfTheMainWindowAtScreenSizes)
{
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    for (int I = 0; I < 3; ++I)
        Form->LogMsg(QStringLiteral("[12/15/2026 9:05:0%1] Project \"Docs\"...").arg(I));
    Form->LogFailureMsg(QStringLiteral("Completed with failures: 1 of 2 projects failed (Site)."));
    QCoreApplication::processEvents();
    const auto Shot = [&](QSize Size, qreal Ratio, bool Dark, const char *Name) {
        Form->resize(Size);
        const QPalette Application = QApplication::palette();
        if (Dark)
            QApplication::setPalette(DarkPalette());
        QCoreApplication::processEvents();
        EXPECT_TRUE(Render(*Form, Ratio).save(ScreenshotPath(QString::fromLatin1(Name))));
        if (Dark)
            QApplication::setPalette(Application);
    };
    Shot({1024, 600 - 60}, 1, false, "window-1024x600.png");
    Shot({1440, 900 - 60}, 1, false, "window-1440x900-light.png");
    Shot({1440, 900 - 60}, 1, true, "window-1440x900-dark.png");
    Shot({720, 450 - 60}, 2, false, "window-1440x900-scale2.png");
}

} // namespace
