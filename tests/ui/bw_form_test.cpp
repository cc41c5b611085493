/*
 * Tests of the TBWForm mixin: its warning and confirmation messages, its empty-value check, and
 * how files dropped on registered widgets reach a list or a line edit. TDropForm mixes TBWForm
 * into a dialog and records what reaches its two overridable steps, and SendDrop delivers a
 * drag-enter and then a drop to a widget. The message tests create a TFakeUiSeam first: its
 * Messages records each message asked for and its Answers supplies the replies in turn, so no real
 * dialog waits for a click.
 */
#include "support/fake_ui_seam.h"
#include "support/screenshot.h"
#include "ui/bw_form.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStringListModel>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace
{

// A window with one registered list and one registered edit, counting what reaches
// the overridable steps.
class TDropForm : public QDialog, public TBWForm
{
  public:
    // The dialog itself is handed to TBWForm as its window, so the title set below is the one that
    // its messages carry.
    TDropForm() : TBWForm(static_cast<QWidget &>(*this))
    {
        setWindowTitle(QStringLiteral("Edit Project"));
        auto *Layout = new QVBoxLayout(this);
        List = new QListView(this);
        List->setModel(&Model);
        Edit = new QLineEdit(this);
        Button = new QPushButton(this);
        Layout->addWidget(List);
        Layout->addWidget(Edit);
        Layout->addWidget(Button);
    }

    QStringListModel Model;
    QListView *List;
    QLineEdit *Edit;
    QPushButton *Button;
    QStringList Added;
    int SetCalls = 0;

  protected:
    // Counts each call and still runs the base step, so the edit's text changes just as it would
    // without the override.
    void DoSetInputFile(QLineEdit *AEdit, const QString &AFileName) override
    {
        ++SetCalls;
        TBWForm::DoSetInputFile(AEdit, AFileName);
    }
    // Records "name@row" without calling the base step, so a test can check both the order of the
    // items and the row each one got.
    void DoInputFileItemAdded(QAbstractItemView *, const QString &AFileName, int Row) override
    {
        Added << QStringLiteral("%1@%2").arg(AFileName).arg(Row);
    }
};

// Sends a real drop of local files (or of plain text) to a widget.
bool SendDrop(QWidget *Target, const QStringList &Files, bool AsText = false)
{
    QMimeData Data;
    if (AsText) {
        Data.setText(Files.join(QLatin1Char('\n')));
    } else {
        QList<QUrl> Urls;
        for (const QString &F : Files)
            Urls << QUrl::fromLocalFile(F);
        Data.setUrls(Urls);
    }
    const QPointF At(5, 5);
    // A drop is sent only after a drag-enter on the same target, as a real drag does. The return
    // value tells whether the drop itself was accepted.
    QDragEnterEvent Enter(At.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Enter);
    QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Drop);
    return Drop.isAccepted();
}

TEST(BWForm, WarningUsesTheWindowTitleAndConfirmIsYesOnly)
{
    TFakeUiSeam Seam;
    TDropForm Form;
    Form.Warning(QStringLiteral("Careful"));
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Title, QStringLiteral("Edit Project"));
    EXPECT_EQ(Seam.Messages[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(Seam.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The answers are used in order: Yes makes the first Confirm true and No makes the second
    // false.
    Seam.Answers << QMessageBox::Yes << QMessageBox::No;
    EXPECT_TRUE(Form.Confirm(QStringLiteral("Delete"), QStringLiteral("Sure?")));
    EXPECT_FALSE(Form.Confirm(QStringLiteral("Delete"), QStringLiteral("Sure?")));
    EXPECT_EQ(Seam.Messages.last().Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Seam.Messages.last().Icon, QMessageBox::Question);
    EXPECT_EQ(Seam.Messages.last().Title, QStringLiteral("Delete"));
}

TEST(BWForm, CheckNotEmptyWarnsOnlyForAnEmptyValue)
{
    TFakeUiSeam Seam;
    TDropForm Form;
    // A single space counts as a value, so no warning is shown.
    EXPECT_TRUE(Form.CheckNotEmpty(QStringLiteral(" "), QStringLiteral("Project Name")));
    EXPECT_TRUE(Seam.Messages.isEmpty());
    EXPECT_FALSE(Form.CheckNotEmpty(QString(), QStringLiteral("Project Name")));
    EXPECT_EQ(Seam.LastText(), QStringLiteral("Please, enter Project Name"));
}

TEST(BWForm, DroppedFilesReachTheListInOrderAndTheEditKeepsTheLast)
{
    TDropForm Form;
    Form.EnableDroppingFile(Form.List);
    Form.EnableDroppingFile(Form.List); // once only
    Form.EnableDroppingFile(Form.Edit);
    Form.EnableDroppingFile(Form.Button); // not a target: ignored
    const QStringList Files{QStringLiteral("/a/one.txt"), QStringLiteral("/a/two.txt"),
                            QStringLiteral("/b/three.txt")};

    // An item view takes its drops on the viewport, not on the view widget.
    EXPECT_TRUE(SendDrop(Form.List->viewport(), Files));
    EXPECT_EQ(Form.Model.stringList(), Files);
    EXPECT_EQ(Form.Added,
              (QStringList{QStringLiteral("/a/one.txt@0"), QStringLiteral("/a/two.txt@1"),
                           QStringLiteral("/b/three.txt@2")}));

    EXPECT_TRUE(SendDrop(Form.Edit, Files));
    // Each of the three files is set in turn, so the edit ends with the last one.
    EXPECT_EQ(Form.SetCalls, 3);
    EXPECT_EQ(Form.Edit->text(), QStringLiteral("/b/three.txt"));
}

TEST(BWForm, DropsThatAreNotLocalFilesPassOn)
{
    TDropForm Form;
    Form.EnableDroppingFile(Form.List);
    // The result is not checked; only that nothing reached the list or the added-item step.
    SendDrop(Form.List->viewport(), {QStringLiteral("hello")}, /*AsText=*/true);
    EXPECT_TRUE(Form.Model.stringList().isEmpty());
    EXPECT_TRUE(Form.Added.isEmpty());
}

TEST(BWForm, AShownHiddenAndShownAgainFormHandlesEachDropOnce)
{
    TDropForm Form;
    Form.EnableDroppingFile(Form.Edit);
    Form.show();
    Form.hide();
    Form.show();
    // Showing the form a second time must not register the drop handling twice: one drop makes
    // exactly one call.
    SendDrop(Form.Edit, {QStringLiteral("/x/y.txt")});
    EXPECT_EQ(Form.SetCalls, 1);
}

TEST(BWForm, ScreenshotsAreWrittenInThreeLooks)
{
    TDropForm Form;
    Form.Edit->setText(QStringLiteral("/home/me/project/version.txt"));
    Form.resize(320, 200);
    Form.show();
    ASSERT_TRUE(bwtest::SaveScreenshots(Form, QStringLiteral("form-base")));
    QPixmap Dark(bwtest::ScreenshotPath(QStringLiteral("form-base-dark.png")));
    QPixmap Scaled(bwtest::ScreenshotPath(QStringLiteral("form-base-scale2.png")));
    // The scale-2 shot is twice as wide, and a lightness below 100 near the corner shows that the
    // dark look was applied.
    EXPECT_EQ(Scaled.width(), 2 * Dark.width());
    EXPECT_LT(Dark.toImage().pixelColor(2, 2).lightness(), 100);
}

} // namespace
