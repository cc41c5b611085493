/*
 * Runs the dialog that adds or edits one ZIP project: it builds three scrolling groups of
 * controls, fills them from a project, and on an accepted OK writes them back into the caller's
 * project. AddProject and EditProject both go through RunDialog, which loads the controls, sizes
 * the dialog, runs it modally and calls SaveControls only on acceptance. While the dialog is open,
 * EditedProject builds a throwaway project from the controls; the version step, the live feedback
 * notes, the per-row line count, the file-selection form and Preview all read that snapshot.
 * FLoading stops the version step and the feedback from running on every control set during a
 * load. FTestArchive keeps the user's own test choice apart from what the forced check box shows.
 */
#include "ui/edit_project_form.h"

#include "records/zip_project.h"
#include "runner/project_run.h"
#include "runner/tags.h"
#include "runner/version_info.h"
#include "settings/text_lines.h"
#include "ui/field_notes.h"
#include "ui/folder_prefix.h"
#include "ui/line_count.h"
#include "ui/live_feedback.h"
#include "ui/preview_form.h"
#include "ui/select_file_form.h"
#include "ui/source_list_model.h"
#include "ui/source_list_view.h"
#include "ui/ui_seam.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QWindow>

namespace
{
// Window titles: AddProject always uses this one, and EditProject uses it when the caller marks
// the project as new.
const QString AddCaption = QStringLiteral("Add New Project");
// Title used when an existing project is edited.
const QString EditCaption = QStringLiteral("Edit Project");

// Gives the widget an object name so it can be found with findChild, and an accessible name only
// when one is passed. Being a template, it returns the widget with its own static type, so the
// result can go straight into a typed member.
template <typename T> T *Named(T *Widget, const QString &Name, const QString &Accessible = {})
{
    Widget->setObjectName(Name);
    if (!Accessible.isEmpty())
        Widget->setAccessibleName(Accessible);
    return Widget;
}

// A match may run over line ends ("\\s" matches them); a version is one line, as a
// run makes it.
QString OneLineVersion(const QString &Match)
{
    // Pieces that SplitTextLines leaves empty are removed before joining, so blank lines in the
    // match add no extra spaces.
    QStringList Parts = SplitTextLines(Match);
    Parts.removeAll(QString());
    return Parts.join(QLatin1Char(' '));
}

// With a buddy set, the label's & access key moves focus to Control rather than to the label.
QLabel *Buddy(const QString &Text, QWidget *Control, QWidget *Parent)
{
    auto *Label = new QLabel(Text, Parent);
    Label->setBuddy(Control);
    return Label;
}

// The three grids of the dialog line their edits up on one label column.
void AlignLabels(QGridLayout *Grid, const QWidget *Parent)
{
    // The width comes from the widest label text in the parent's font plus 12 pixels. It therefore
    // follows the font size, and all three grids get the same first column.
    Grid->setColumnMinimumWidth(
        0, Parent->fontMetrics().horizontalAdvance(QStringLiteral("ZIP Password:")) + 12);
}

// Lays the widgets out left to right. The optional trailing stretch keeps them packed to the left
// when the row is wider than they need.
QHBoxLayout *Row(std::initializer_list<QWidget *> Widgets, bool Stretch = true)
{
    auto *Layout = new QHBoxLayout;
    for (QWidget *W : Widgets)
        Layout->addWidget(W);
    if (Stretch)
        Layout->addStretch(1);
    return Layout;
}
} // namespace

// BuildControls must run before ConnectControls, because every connection needs the widgets to
// exist. Dropping is enabled last for the same reason. The child forms, the model and the counter
// are parented to the dialog, so Qt frees them along with it.
TEditProjectForm::TEditProjectForm(QWidget *Parent)
    : QDialog(Parent), TBWForm(static_cast<QWidget &>(*this)),
      FSelectFileForm(new TSelectFileForm(this)), FPreviewForm(new TPreviewForm(this)),
      FSourceModel(new TSourceListModel(this)), FCounter(new TLineCounter(this))
{
    setObjectName(QStringLiteral("EditProjectForm"));
    setWindowTitle(EditCaption);
    BuildControls();
    ConnectControls();
    EnableDroppingFile(SourceListView);
    EnableDroppingFile(VersionFileEdit);
}

TEditProjectForm::~TEditProjectForm()
{
    // The focus leaves the children while QWidget's destructor frees them, after this
    // object has ended: it must no longer hear of it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Builds the name, group and source-folder grid. It then stacks that grid with the version, source
// and output boxes inside one scroll area and puts Preview, OK and Cancel below it.
void TEditProjectForm::BuildControls()
{
    ProjectNameEdit = Named(new QLineEdit(this), QStringLiteral("ProjectNameEdit"),
                            QStringLiteral("Project Name"));
    GroupNameEdit =
        Named(new QLineEdit(this), QStringLiteral("GroupNameEdit"), QStringLiteral("Group"));
    SourceFolderEdit = Named(new QLineEdit(this), QStringLiteral("SourceFolderEdit"),
                             QStringLiteral("Source Folder"));
    SourceFolderExploreButton =
        Named(new QPushButton(QStringLiteral("E&xplore"), this),
              QStringLiteral("SourceFolderExploreButton"), QStringLiteral("Explore source folder"));
    SourceFolderBrowseButton =
        Named(new QPushButton(QStringLiteral("&Browse..."), this),
              QStringLiteral("SourceFolderBrowseButton"), QStringLiteral("Browse source folder"));

    auto *Grid = new QGridLayout;
    Grid->setColumnStretch(1, 1);
    AlignLabels(Grid, this);
    // R is the current grid row; each label goes into row R and its control advances R, so the
    // pair shares a row.
    int R = 0;
    Grid->addWidget(Buddy(QStringLiteral("Pro&ject Name:"), ProjectNameEdit, this), R, 0);
    Grid->addWidget(ProjectNameEdit, R++, 1);
    Grid->addWidget(Buddy(QStringLiteral("&Group:"), GroupNameEdit, this), R, 0);
    Grid->addWidget(GroupNameEdit, R++, 1);
    Grid->addWidget(Buddy(QStringLiteral("Source &Folder:"), SourceFolderEdit, this), R, 0);
    Grid->addWidget(SourceFolderEdit, R++, 1);
    auto *FolderButtons = new QHBoxLayout;
    FolderButtons->addStretch(1);
    FolderButtons->addWidget(SourceFolderExploreButton);
    FolderButtons->addWidget(SourceFolderBrowseButton);
    // The Explore and Browse buttons sit under the folder edit in column 1, pushed to the right
    // edge by the stretch.
    Grid->addLayout(FolderButtons, R++, 1);

    // Every field scrolls, so that the dialog fits small and scaled screens; the
    // buttons that close it stay in sight below.
    auto *Fields = new QWidget;
    // Fields has no parent until setWidget below takes it into the scroll area.
    auto *FieldsLayout = new QVBoxLayout(Fields);
    FieldsLayout->setContentsMargins(0, 0, 0, 0);
    FieldsLayout->addLayout(Grid);
    FieldsLayout->addWidget(BuildVersionBox());
    // Stretch factor 1 gives the source list any extra height, so the list grows when the dialog
    // is enlarged.
    FieldsLayout->addWidget(BuildSourceBox(), 1);
    FieldsLayout->addWidget(BuildOutputBox());
    FieldsArea = Named(new QScrollArea(this), QStringLiteral("FieldsArea"));
    FieldsArea->setWidget(Fields);
    // The fields widget is resized to the viewport's size, and scroll bars appear only when the
    // viewport is smaller than what the fields need.
    FieldsArea->setWidgetResizable(true);
    FieldsArea->setFrameShape(QFrame::NoFrame);
    auto *Layout = new QVBoxLayout(this);
    Layout->addWidget(FieldsArea, 1);

    PreviewButton = Named(new QPushButton(QStringLiteral("P&review..."), this),
                          QStringLiteral("PreviewButton"));
    auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK and Cancel come from QDialogButtonBox, which orders them according to the platform; they
    // are only named here.
    OKButton = Named(Buttons->button(QDialogButtonBox::Ok), QStringLiteral("OKButton"));
    // As the default button, OK is triggered by Enter in a line edit.
    OKButton->setDefault(true);
    CancelButton = Named(Buttons->button(QDialogButtonBox::Cancel), QStringLiteral("CancelButton"));
    // OK is wired to OKButtonClick rather than to accept, so validation can refuse it and keep the
    // dialog open. Cancel rejects directly.
    connect(OKButton, &QPushButton::clicked, this, &TEditProjectForm::OKButtonClick);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *Bottom = new QHBoxLayout;
    Bottom->addWidget(PreviewButton);
    Bottom->addWidget(Buttons, 1);
    Layout->addLayout(Bottom);
    // This is only the starting size; FitToScreen shrinks it to the screen before each run.
    resize(PreferredSize);
}

// The dialog is shown over its parent, so the parent's screen is used when there is one. The size
// is PreferredSize cut down to the free area minus the frame. For example, a free area of 1366x728
// with the default 16x48 frame allows 1350x680, so a preferred 900x800 becomes 900x680.
void TEditProjectForm::FitToScreen()
{
    const QScreen *Screen = parentWidget() ? parentWidget()->screen() : screen();
    if (!Screen)
        return;
    // The frame of a window not shown yet is unknown: room for a title bar and borders.
    QSize Frame(16, 48);
    // Frame margins that are all zero mean the window system has not reported a frame yet, so the
    // estimate stays in use.
    if (const QWindow *Window = windowHandle(); Window && !Window->frameMargins().isNull()) {
        const QMargins M = Window->frameMargins();
        Frame = QSize(M.left() + M.right(), M.top() + M.bottom());
    }
    resize(PreferredSize.boundedTo(Screen->availableGeometry().size() - Frame));
}

// Tab scrolls by itself, but only as far as a list's current row; an access key or a
// refusal on OK moves the focus too. The whole control comes into sight where it fits.
void TEditProjectForm::EnsureFocusVisible(QWidget *, QWidget *Now)
{
    QWidget *Fields = FieldsArea->widget();
    if (!Now || !Fields->isAncestorOf(Now))
        return;
    constexpr int Margin = 8;
    // The rectangle is in the fields widget's coordinates, which are the contents coordinates that
    // QScrollArea::ensureVisible expects.
    const QRect Area(Now->mapTo(Fields, QPoint()), Now->size());
    if (Area.height() + 2 * Margin > FieldsArea->viewport()->height()) {
        FieldsArea->ensureWidgetVisible(Now);
        return;
    }
    FieldsArea->ensureVisible(Area.center().x(), Area.center().y(), Area.width() / 2 + Margin,
                              Area.height() / 2 + Margin);
}

// Builds the version controls: the version edit, the auto-increment and extract check boxes, the
// choice between a regular expression and an executable's file version, and the version file with
// its buttons. It returns them in one borderless box, laid out as a seven-row grid.
QWidget *TEditProjectForm::BuildVersionBox()
{
    auto *Box = new QWidget(this);
    VersionEdit =
        Named(new QLineEdit(Box), QStringLiteral("VersionEdit"), QStringLiteral("Version"));
    VersionEdit->setMaximumWidth(120);
    AutoIncrementCheckBox = Named(new QCheckBox(QStringLiteral("Auto I&ncrement"), Box),
                                  QStringLiteral("AutoIncrementCheckBox"));
    ExtractVersionCheckBox = Named(new QCheckBox(QStringLiteral("Extrac&t Version"), Box),
                                   QStringLiteral("ExtractVersionCheckBox"));
    RegExpRadioButton = Named(new QRadioButton(QStringLiteral("Regular expression:"), Box),
                              QStringLiteral("RegExpRadioButton"));
    // Both radio buttons share the parent Box, so Qt makes them exclusive. Checking one here
    // ensures a mode is always chosen.
    RegExpRadioButton->setChecked(true);
    RegExpEdit = Named(new QLineEdit(Box), QStringLiteral("RegExpEdit"),
                       QStringLiteral("Version regular expression"));
    RegExpProblemLabel = Note(QStringLiteral("RegExpProblemLabel"), Box);
    ExeFileRadioButton =
        Named(new QRadioButton(QStringLiteral("DLL/EXE file version using this format:"), Box),
              QStringLiteral("ExeFileRadioButton"));
    VersionFormatComboBox = Named(new QComboBox(Box), QStringLiteral("VersionFormatComboBox"),
                                  QStringLiteral("Version format"));
    // The three entries are presets only; the box is editable and currentText, typed or picked, is
    // what gets saved.
    VersionFormatComboBox->setEditable(true);
    VersionFormatComboBox->addItems({QStringLiteral("%d.%d.%d.%d"),
                                     QStringLiteral("%d?.%d?.%d?.%d"),
                                     QStringLiteral("?%d.?%d.?%d.%d")});
    VersionFormatComboBox->setMinimumWidth(225);
    VersionFileEdit = Named(new QLineEdit(Box), QStringLiteral("VersionFileEdit"),
                            QStringLiteral("Version file"));
    ExtractVersionButton = Named(new QPushButton(QStringLiteral("Extract &Version"), Box),
                                 QStringLiteral("ExtractVersionButton"));
    VersionFileExploreButton =
        Named(new QPushButton(QStringLiteral("Exp&lore"), Box),
              QStringLiteral("VersionFileExploreButton"), QStringLiteral("Explore version file"));
    VersionFileBrowseButton =
        Named(new QPushButton(QStringLiteral("Brow&se..."), Box),
              QStringLiteral("VersionFileBrowseButton"), QStringLiteral("Browse version file"));

    auto *Grid = new QGridLayout(Box);
    Grid->setContentsMargins(0, 0, 0, 0);
    Grid->setColumnStretch(1, 1);
    AlignLabels(Grid, this);
    Grid->addWidget(Buddy(QStringLiteral("V&ersion:"), VersionEdit, Box), 0, 0);
    Grid->addLayout(Row({VersionEdit, AutoIncrementCheckBox}), 0, 1);
    // The extract check box and the two mode rows span both columns, so their own text stands in
    // for a label.
    Grid->addWidget(ExtractVersionCheckBox, 1, 0, 1, 2);
    auto *RegExpRow = new QHBoxLayout;
    RegExpRow->addWidget(RegExpRadioButton);
    RegExpRow->addWidget(RegExpEdit, 1);
    Grid->addLayout(RegExpRow, 2, 0, 1, 2);
    // The regular-expression problem note sits in column 1 under the expression row.
    Grid->addWidget(RegExpProblemLabel, 3, 1);
    Grid->addLayout(Row({ExeFileRadioButton, VersionFormatComboBox}), 4, 0, 1, 2);
    Grid->addWidget(Buddy(QStringLiteral("fro&m File:"), VersionFileEdit, Box), 5, 0);
    Grid->addWidget(VersionFileEdit, 5, 1);
    auto *Buttons = new QHBoxLayout;
    Buttons->addWidget(ExtractVersionButton);
    Buttons->addStretch(1);
    Buttons->addWidget(VersionFileExploreButton);
    Buttons->addWidget(VersionFileBrowseButton);
    Grid->addLayout(Buttons, 6, 1);
    return Box;
}

// Builds the source list with its actions, the Add, Edit and Delete buttons and the two archive
// check boxes. Each action is attached to the list with a widget-only shortcut context. Space,
// Delete and Paste therefore act only while the list has focus, and never take those keys from the
// line edits. The same actions fill the list's context menu.
QWidget *TEditProjectForm::BuildSourceBox()
{
    auto *Box = new QWidget(this);
    SourceListView = Named(new TSourceListView(*FSourceModel, Box),
                           QStringLiteral("SourceListView"), QStringLiteral("Source Files"));
    // This minimum keeps a few rows visible even when the scroll area is short.
    SourceListView->setMinimumHeight(135);
    AddSourceAction = new QAction(QStringLiteral("A&dd..."), this);
    // Edit and Delete have the list's Space and Delete keys: a dialog of this many
    // controls has not enough letters for every one.
    EditSourceAction = new QAction(QStringLiteral("Edit..."), this);
    EditSourceAction->setShortcut(Qt::Key_Space);
    DeleteSourceAction = new QAction(QStringLiteral("Delete"), this);
    DeleteSourceAction->setShortcut(QKeySequence::Delete);
    PasteSourceAction = new QAction(QStringLiteral("&Paste Paths"), this);
    PasteSourceAction->setShortcut(QKeySequence::Paste);
    MoveUpAction = new QAction(QStringLiteral("Move &Up"), this);
    MoveUpAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    MoveDownAction = new QAction(QStringLiteral("Move &Down"), this);
    MoveDownAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    for (QAction *A : {AddSourceAction, EditSourceAction, DeleteSourceAction, PasteSourceAction,
                       MoveUpAction, MoveDownAction}) {
        // Without the widget context these shortcuts would fire from anywhere in the dialog, and
        // Delete or Space would be lost to the edits.
        A->setShortcutContext(Qt::WidgetShortcut);
        SourceListView->addAction(A);
    }
    SourceListView->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Each button triggers its action and follows the action's enabled state. The explicit
    // setEnabled copies the current state, because enabledChanged only reports later changes.
    const auto ButtonFor = [Box](QAction *Action, const QString &Name) {
        auto *Button = Named(new QPushButton(Action->text(), Box), Name);
        QObject::connect(Button, &QPushButton::clicked, Action, &QAction::trigger);
        QObject::connect(Action, &QAction::enabledChanged, Button, &QPushButton::setEnabled);
        Button->setEnabled(Action->isEnabled());
        return Button;
    };
    // Only Add, Edit and Delete get buttons; Paste and the two moves are reached by key or context
    // menu.
    AddSourceButton = ButtonFor(AddSourceAction, QStringLiteral("AddSourceButton"));
    EditSourceButton = ButtonFor(EditSourceAction, QStringLiteral("EditSourceButton"));
    DeleteSourceButton = ButtonFor(DeleteSourceAction, QStringLiteral("DeleteSourceButton"));
    DeleteAddedFilesCheckBox =
        Named(new QCheckBox(QStringLiteral("Delete files after archiving"), Box),
              QStringLiteral("DeleteAddedFilesCheckBox"));
    TestArchiveCheckBox = Named(new QCheckBox(QStringLiteral("Test arc&hives after writing"), Box),
                                QStringLiteral("TestArchiveCheckBox"));
    TestArchiveCheckBox->setAccessibleDescription(
        QStringLiteral("Each archive is read back and every entry written is checked before "
                       "it replaces the old archive; always done when files are deleted after "
                       "archiving."));

    auto *Layout = new QVBoxLayout(Box);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Buddy(QStringLiteral("Sour&ce Files:"), SourceListView, Box));
    Layout->addWidget(SourceListView, 1);
    auto *Buttons =
        Row({AddSourceButton, EditSourceButton, DeleteSourceButton, DeleteAddedFilesCheckBox});
    Layout->addLayout(Buttons);
    Layout->addLayout(Row({TestArchiveCheckBox}));
    return Box;
}

// Builds the exclusion, output-folder, ZIP-name, overwrite and password controls. Hint lines go
// under the fields they describe, and the Now notes show what a run would produce. The rows are
// counted with R as in the top grid.
QWidget *TEditProjectForm::BuildOutputBox()
{
    auto *Box = new QWidget(this);
    ExcludeEdit =
        Named(new QLineEdit(Box), QStringLiteral("ExcludeEdit"), QStringLiteral("Exclude Files"));
    ExcludeProblemLabel = Note(QStringLiteral("ExcludeProblemLabel"), Box);
    OutputFolderEdit = Named(new QLineEdit(Box), QStringLiteral("OutputFolderEdit"),
                             QStringLiteral("Output Folder"));
    OutputFolderNowLabel = Note(QStringLiteral("OutputFolderNowLabel"), Box);
    OutputFolderExploreButton =
        Named(new QPushButton(QStringLiteral("Ex&plore"), Box),
              QStringLiteral("OutputFolderExploreButton"), QStringLiteral("Explore output folder"));
    OutputFolderBrowseButton =
        Named(new QPushButton(QStringLiteral("Bro&wse..."), Box),
              QStringLiteral("OutputFolderBrowseButton"), QStringLiteral("Browse output folder"));
    ZIPFileNameEdit = Named(new QLineEdit(Box), QStringLiteral("ZIPFileNameEdit"),
                            QStringLiteral("ZIP Filename"));
    ZIPFileNameNowLabel = Note(QStringLiteral("ZIPFileNameNowLabel"), Box);
    OverwriteCheckBox = Named(new QCheckBox(QStringLiteral("Overwr&ite"), Box),
                              QStringLiteral("OverwriteCheckBox"));
    OnlyChangedCheckBox = Named(new QCheckBox(QStringLiteral("Onl&y new or changed files"), Box),
                                QStringLiteral("OnlyChangedCheckBox"));
    OnlyChangedCheckBox->setAccessibleDescription(
        QStringLiteral("Files whose entry in the archive has the same size and modification "
                       "time are not stored again. Only when adding to the archive (Overwrite "
                       "off)."));
    PasswordEdit =
        Named(new QLineEdit(Box), QStringLiteral("PasswordEdit"), QStringLiteral("ZIP Password"));
    // The password starts hidden; showEvent hides it again every time the dialog opens.
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setMaximumWidth(240);
    PasswordNoteLabel = Note(QStringLiteral("PasswordNoteLabel"), Box);
    ShowPasswordCheckBox = Named(new QCheckBox(QStringLiteral("Show Password"), Box),
                                 QStringLiteral("ShowPasswordCheckBox"));

    auto *Grid = new QGridLayout(Box);
    Grid->setContentsMargins(0, 0, 0, 0);
    Grid->setColumnStretch(1, 1);
    AlignLabels(Grid, this);
    int R = 0;
    Grid->addWidget(Buddy(QStringLiteral("Excl&ude Files:"), ExcludeEdit, Box), R, 0);
    Grid->addWidget(ExcludeEdit, R++, 1);
    Grid->addWidget(
        Hint(QStringLiteral("Delimited by ; (semicolon).  You can use wildcards (?, *)."),
             ExcludeEdit, Box),
        R++, 1);
    Grid->addWidget(ExcludeProblemLabel, R++, 1);
    Grid->addWidget(Buddy(QStringLiteral("&Output Folder:"), OutputFolderEdit, Box), R, 0);
    Grid->addWidget(OutputFolderEdit, R++, 1);
    auto *OutputRow = new QHBoxLayout;
    OutputRow->addWidget(
        Hint(QStringLiteral(
                 "You can use tags: {OutDir}, {ProjectName} , {Ver} , {Date}, {DateTime}"),
             OutputFolderEdit, Box),
        1);
    OutputRow->addWidget(OutputFolderExploreButton);
    OutputRow->addWidget(OutputFolderBrowseButton);
    Grid->addLayout(OutputRow, R++, 1);
    Grid->addWidget(OutputFolderNowLabel, R++, 1);
    Grid->addWidget(Buddy(QStringLiteral("&ZIP Filename:"), ZIPFileNameEdit, Box), R, 0);
    Grid->addWidget(ZIPFileNameEdit, R++, 1);
    Grid->addWidget(ZIPFileNameNowLabel, R++, 1);
    Grid->addLayout(Row({OverwriteCheckBox, OnlyChangedCheckBox}), R++, 1);
    Grid->addWidget(
        Hint(QStringLiteral("Tags: {ProjectName}, {Ver}, {Date}, {DateTime}, {SrcPath}, "
                            "{SrcDir}, {SrcFile}, {SrcName}, {SrcExt}."),
             ZIPFileNameEdit, Box),
        R++, 1);
    auto *PasswordLabel = new QVBoxLayout;
    PasswordLabel->addWidget(Buddy(QStringLiteral("ZIP P&assword:"), PasswordEdit, Box));
    PasswordLabel->addWidget(Hint(QStringLiteral("AES-256"), PasswordEdit, Box));
    // The label column holds the password label with its hint stacked below it.
    Grid->addLayout(PasswordLabel, R, 0);
    // AlignTop keeps the password edit level with its label instead of centred against the
    // two-line label stack.
    Grid->addLayout(Row({PasswordEdit, ShowPasswordCheckBox}), R++, 1, Qt::AlignTop);
    Grid->addWidget(PasswordNoteLabel, R++, 1);
    return Box;
}

// Wires every control to its handler. Finally it listens for focus changes across the application
// and sets up the line count.
void TEditProjectForm::ConnectControls()
{
    connect(AutoIncrementCheckBox, &QCheckBox::toggled, this,
            &TEditProjectForm::AutoIncrementClick);
    connect(ExtractVersionCheckBox, &QCheckBox::toggled, this,
            &TEditProjectForm::ExtractVersionCheckClick);
    connect(ShowPasswordCheckBox, &QCheckBox::toggled, this, &TEditProjectForm::ShowPasswordClick);
    // A new archive holds nothing to compare with: the choice only counts when adding.
    connect(OverwriteCheckBox, &QCheckBox::toggled, OnlyChangedCheckBox,
            [this](bool Overwrite) { OnlyChangedCheckBox->setEnabled(!Overwrite); });
    // The user's choice is recorded only while the box is enabled. While "Delete files after
    // archiving" forces the box checked and disabled, FTestArchive keeps the earlier choice, which
    // comes back when deleting is turned off.
    connect(TestArchiveCheckBox, &QCheckBox::toggled, this, [this](bool Checked) {
        if (TestArchiveCheckBox->isEnabled())
            FTestArchive = Checked;
    });
    connect(DeleteAddedFilesCheckBox, &QCheckBox::toggled, this,
            &TEditProjectForm::ShowTestArchive);
    // A model reset or removed rows can also leave nothing selected, so those events re-run the
    // enabling too.
    connect(SourceListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TEditProjectForm::SelectionChanged);
    connect(FSourceModel, &QAbstractItemModel::modelReset, this,
            &TEditProjectForm::SelectionChanged);
    connect(FSourceModel, &QAbstractItemModel::rowsRemoved, this,
            &TEditProjectForm::SelectionChanged);
    // A double click opens the editor only when a row is selected, the same condition that enables
    // the Edit action.
    connect(SourceListView, &QAbstractItemView::doubleClicked, this, [this] {
        if (EditSourceAction->isEnabled())
            EditSourceAction->trigger();
    });
    connect(AddSourceAction, &QAction::triggered, this, &TEditProjectForm::AddSourceClick);
    connect(EditSourceAction, &QAction::triggered, this, &TEditProjectForm::EditSourceClick);
    connect(DeleteSourceAction, &QAction::triggered, this, &TEditProjectForm::DeleteSourceClick);
    connect(PasteSourceAction, &QAction::triggered, this, &TEditProjectForm::PasteSources);
    connect(MoveUpAction, &QAction::triggered, this,
            [this] { SourceListView->MoveSelectionBy(-1); });
    connect(MoveDownAction, &QAction::triggered, this,
            [this] { SourceListView->MoveSelectionBy(1); });
    connect(SourceFolderExploreButton, &QPushButton::clicked, this,
            &TEditProjectForm::SourceFolderExploreClick);
    connect(SourceFolderBrowseButton, &QPushButton::clicked, this,
            &TEditProjectForm::SourceFolderBrowseClick);
    connect(OutputFolderExploreButton, &QPushButton::clicked, this,
            &TEditProjectForm::OutputFolderExploreClick);
    connect(OutputFolderBrowseButton, &QPushButton::clicked, this,
            &TEditProjectForm::OutputFolderBrowseClick);
    connect(VersionFileExploreButton, &QPushButton::clicked, this,
            &TEditProjectForm::VersionFileExploreClick);
    connect(VersionFileBrowseButton, &QPushButton::clicked, this,
            &TEditProjectForm::VersionFileBrowseClick);
    connect(ExtractVersionButton, &QPushButton::clicked, this,
            &TEditProjectForm::ExtractVersionClick);
    connect(PreviewButton, &QPushButton::clicked, this, &TEditProjectForm::PreviewClick);
    // These edits change only the notes, so they refresh the feedback without running the version
    // step.
    for (QLineEdit *Edit :
         {ProjectNameEdit, ExcludeEdit, OutputFolderEdit, ZIPFileNameEdit, PasswordEdit})
        connect(Edit, &QLineEdit::textChanged, this, &TEditProjectForm::UpdateFeedback);
    // What the version step reads: the version is settled again.
    for (QLineEdit *Edit : {VersionEdit, RegExpEdit, VersionFileEdit, SourceFolderEdit})
        connect(Edit, &QLineEdit::textChanged, this, &TEditProjectForm::SettleVersion);
    // Toggling auto-increment, extraction or the executable mode changes how the version is
    // settled. The regular-expression radio needs no connection of its own, because checking it
    // toggles the executable one off.
    for (QAbstractButton *Box : std::initializer_list<QAbstractButton *>{
             AutoIncrementCheckBox, ExtractVersionCheckBox, ExeFileRadioButton})
        connect(Box, &QAbstractButton::toggled, this, &TEditProjectForm::SettleVersion);
    connect(VersionFormatComboBox, &QComboBox::currentTextChanged, this,
            &TEditProjectForm::SettleVersion);
    // The destructor removes this connection before the children are freed.
    connect(qApp, &QApplication::focusChanged, this, &TEditProjectForm::EnsureFocusVisible);
    ConnectCount();
}

// What a run of each source line would store changes with the lines, the folder they
// are read from, the exclusions and the archive: a count starts after a pause in
// typing, dropping the one going.
void TEditProjectForm::ConnectCount()
{
    // The timer is single-shot and restarted on every change, so a burst of edits gives one count
    // after CountDelayMs of quiet.
    FCountTimer.setSingleShot(true);
    FCountTimer.setInterval(TSelectFileForm::CountDelayMs);
    connect(&FCountTimer, &QTimer::timeout, this, &TEditProjectForm::StartCount);
    // Any count already running is cancelled first, so it cannot report results for settings that
    // have since changed.
    const auto Recount = [this] {
        FCounter->Cancel();
        FCountTimer.start();
    };
    for (QLineEdit *Edit :
         {ProjectNameEdit, SourceFolderEdit, ExcludeEdit, OutputFolderEdit, ZIPFileNameEdit})
        connect(Edit, &QLineEdit::textChanged, this, Recount);
    connect(FSourceModel, &QAbstractItemModel::rowsInserted, this, Recount);
    connect(FSourceModel, &QAbstractItemModel::rowsRemoved, this, Recount);
    connect(FSourceModel, &QAbstractItemModel::modelReset, this, Recount);
    connect(FSourceModel, &QAbstractItemModel::dataChanged, this,
            [Recount](const QModelIndex &TopLeft) {
                // SetCount writes to column scCount. Without this test, every written count,
                // including the "Counting..." placeholders, would schedule yet another count. Only
                // the top-left column is tested, so a change range that merely spans scCount still
                // starts a recount.
                if (TopLeft.column() != scCount) // not the count's own result
                    Recount();
            });
    connect(FCounter, &TLineCounter::LineCounted, this, [this](int Line, const TLineCount &Count) {
        // A result can name a row that no longer exists, so rows past the end are skipped.
        if (Line < FSourceModel->rowCount())
            FSourceModel->SetCount(Line, LineCountText(Count));
    });
}

bool TEditProjectForm::CountPending() const
{
    // A count is pending both while the timer waits out the pause and while the counter is still
    // busy.
    return FCountTimer.isActive() || FCounter->Busy();
}

// The counter is given a snapshot from EditedProject together with FOutDir, so edits made after
// this point do not alter the count that is running.
void TEditProjectForm::StartCount()
{
    // An old count may no longer be true: none is shown as if it were.
    for (int Row = 0; Row < FSourceModel->rowCount(); ++Row)
        FSourceModel->SetCount(Row, QStringLiteral("Counting..."));
    FCounter->Start(EditedProject(), FOutDir);
}

bool TEditProjectForm::AddProject(TZIPProject &Project, const QString &OutDir,
                                  const QString &GroupName)
{
    setWindowTitle(AddCaption);
    // The defaults go into a copy, so that Cancel leaves the caller's project whole.
    TZIPProject Fresh;
    Fresh.SetGroupName(GroupName);
    Fresh.SetVerFormat(QStringLiteral("%d.%d.%d.%d"));
    Fresh.SetOutputFolder(QStringLiteral("{OutDir}"));
    Fresh.SetZIPFileName(QStringLiteral("{ProjectName}.zip"));
    Fresh.SetOverwrite(true);
    // Marked as new, the project may not reuse the name of any project that FProjectLookup finds.
    FNewProject = true;
    if (!RunDialog(Fresh, OutDir))
        return false;
    Project = Fresh;
    return true;
}

// Edits Project in place, and only on OK. NewProject lets the caller have a project that is not
// yet listed checked like an added one in the duplicate test.
bool TEditProjectForm::EditProject(TZIPProject &Project, const QString &OutDir, bool NewProject)
{
    setWindowTitle(NewProject ? AddCaption : EditCaption);
    FNewProject = NewProject;
    return RunDialog(Project, OutDir);
}

// FOutDir and the identity are set before LoadControls, because the load ends with SettleVersion
// and UpdateFeedback, which read FOutDir. The identity is what lets RefusalOnOK recognise the
// edited project itself.
bool TEditProjectForm::RunDialog(TZIPProject &Project, const QString &OutDir)
{
    FOutDir = OutDir;
    FEditedIdentity = Project.Identity();
    LoadControls(Project);
    FitToScreen();
    ProjectNameEdit->setFocus();
    const bool Ok = exec() == QDialog::Accepted;
    // Whatever the outcome, the pending and running counts are stopped, so nothing keeps counting
    // for a hidden dialog.
    FCountTimer.stop();
    FCounter->Cancel();
    if (!Ok)
        return false;
    SaveControls(Project);
    return true;
}

// Copies every project field into the controls. The setText calls still fire textChanged, which
// restarts the count timer, but FLoading turns away the version step and the feedback until the
// end.
void TEditProjectForm::LoadControls(const TZIPProject &Project)
{
    FLoading = true; // the version is settled once, when every control is set
    ProjectNameEdit->setText(Project.ProjectName());
    GroupNameEdit->setText(Project.GroupName());
    VersionEdit->setText(Project.Version());
    // Both flags set: the click rules leave "Extract Version" alone checked.
    AutoIncrementCheckBox->setChecked(false);
    ExtractVersionCheckBox->setChecked(false);
    AutoIncrementCheckBox->setChecked(Project.VerAutoInc());
    ExtractVersionCheckBox->setChecked(Project.VerExtract());
    (Project.VerExtractMode() == TVerExtractMode::ExeFile ? ExeFileRadioButton : RegExpRadioButton)
        ->setChecked(true);
    RegExpEdit->setText(Project.VerRegExp());
    VersionFormatComboBox->setEditText(Project.VerFormat());
    VersionFileEdit->setText(Project.VerFileName());
    SourceFolderEdit->setText(Project.SourceFolder());
    FSourceModel->LoadFromProject(Project);
    DeleteAddedFilesCheckBox->setChecked(Project.DeleteAddedFiles());
    FTestArchive = Project.TestArchive();
    ShowTestArchive();
    ExcludeEdit->setText(Project.ExcludeFiles());
    OutputFolderEdit->setText(Project.OutputFolder());
    ZIPFileNameEdit->setText(Project.ZIPFileName());
    // The loaded password is kept so that SaveControls can tell whether the user changed it.
    FLoadedPassword = Project.ZIPPassword();
    PasswordEdit->setText(FLoadedPassword);
    PasswordEdit->setPlaceholderText(
        Project.PasswordUnavailable()
            ? QStringLiteral("The stored password cannot be read here; type it again")
            : QString());
    OverwriteCheckBox->setChecked(Project.Overwrite());
    OnlyChangedCheckBox->setChecked(Project.OnlyChanged());
    // The enabled state is set directly, because setChecked emits toggled only when the value
    // actually changes.
    OnlyChangedCheckBox->setEnabled(!Project.Overwrite());
    FLoading = false;
    // With every control set, the action states, the settled version and the notes are computed
    // once for the whole project.
    SelectionChanged();
    SettleVersion();
}

// Builds a new project from the controls alone, leaving the caller's project untouched. Fields
// that SaveControls does not write keep TZIPProject's defaults.
TZIPProject TEditProjectForm::EditedProject() const
{
    TZIPProject Edited;
    SaveControls(Edited);
    return Edited;
}

// Writes each control into Project. Source rows come from the model, and the test flag comes from
// FTestArchive rather than from the check box, which may only be showing a forced check.
void TEditProjectForm::SaveControls(TZIPProject &Project) const
{
    Project.SetProjectName(ProjectNameEdit->text());
    Project.SetGroupName(GroupNameEdit->text());
    Project.SetVersion(VersionEdit->text());
    Project.SetVerAutoInc(AutoIncrementCheckBox->isChecked());
    Project.SetVerExtract(ExtractVersionCheckBox->isChecked());
    Project.SetVerExtractMode(ExeFileRadioButton->isChecked() ? TVerExtractMode::ExeFile
                                                              : TVerExtractMode::RegExp);
    Project.SetVerRegExp(RegExpEdit->text());
    Project.SetVerFormat(VersionFormatComboBox->currentText());
    Project.SetVerFileName(VersionFileEdit->text());
    Project.SetSourceFolder(SourceFolderEdit->text());
    FSourceModel->SaveToProject(Project);
    Project.SetDeleteAddedFiles(DeleteAddedFilesCheckBox->isChecked());
    Project.SetTestArchive(FTestArchive);
    Project.SetExcludeFiles(ExcludeEdit->text());
    Project.SetOutputFolder(OutputFolderEdit->text());
    Project.SetZIPFileName(ZIPFileNameEdit->text());
    // Setting the same password again would drop a stored form that cannot be
    // opened here, and with it the project's encryption.
    if (PasswordEdit->text() != FLoadedPassword)
        Project.SetZIPPassword(PasswordEdit->text());
    Project.SetOverwrite(OverwriteCheckBox->isChecked());
    Project.SetOnlyChanged(OnlyChangedCheckBox->isChecked());
}

// Own is read before setChecked, because setChecked emits toggled. For example, a user who cleared
// the test box and then turns deleting on sees the box checked and disabled while FTestArchive
// stays false. Turning deleting off again shows the box cleared.
void TEditProjectForm::ShowTestArchive()
{
    const bool Forced = DeleteAddedFilesCheckBox->isChecked();
    const bool Own = FTestArchive; // the box's own toggle below must not change it
    TestArchiveCheckBox->setEnabled(!Forced);
    TestArchiveCheckBox->setChecked(Forced || Own);
}

// Each time the dialog opens, the password starts hidden whatever was left from the previous run.
// The explicit echo mode also covers the case where the box was already clear and no toggle fires.
void TEditProjectForm::showEvent(QShowEvent *Event)
{
    ShowPasswordCheckBox->setChecked(false);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    QDialog::showEvent(Event);
}

// Each refusal keeps the dialog open with everything typed: nothing of the user's
// work is lost to a name or a password that cannot be used.
void TEditProjectForm::OKButtonClick()
{
    if (!CheckNotEmpty(ProjectNameEdit->text(), QStringLiteral("Project Name"))) {
        ProjectNameEdit->setFocus();
        return;
    }
    QLineEdit *Field = nullptr;
    const QString Refusal = RefusalOnOK(Field);
    if (Refusal.isEmpty()) {
        accept();
        return;
    }
    Warning(Refusal);
    Field->setFocus();
    Field->selectAll();
}

// The checks run in order: project name, duplicate, group name, password. Field is set before each
// check, so on a refusal it points at the field that failed. Editing project "A" and keeping the
// name "A" passes the duplicate test, because the lookup returns the project with FEditedIdentity.
// An added project named "A" is refused.
QString TEditProjectForm::RefusalOnOK(QLineEdit *&Field) const
{
    const QString Name = ProjectNameEdit->text();
    Field = ProjectNameEdit;
    if (QString Problem = NameProblem(Name, QStringLiteral("project name")); !Problem.isEmpty())
        return Problem;
    // Without an FProjectLookup there is no duplicate test.
    if (const TZIPProject *Listed = FProjectLookup ? FProjectLookup(Name) : nullptr;
        Listed && (FNewProject || Listed->Identity() != FEditedIdentity))
        return QStringLiteral("Project \"%1\" already exists.").arg(Name);
    Field = GroupNameEdit;
    if (QString Problem = NameProblem(GroupNameEdit->text(), QStringLiteral("group name"));
        !Problem.isEmpty())
        return Problem;
    Field = PasswordEdit;
    return PasswordProblem(PasswordEdit->text());
}

void TEditProjectForm::AutoIncrementClick(bool Checked)
{
    // Auto-increment and extraction are exclusive: checking one clears the other, and clearing
    // either changes nothing.
    if (Checked)
        ExtractVersionCheckBox->setChecked(false);
}

void TEditProjectForm::ExtractVersionCheckClick(bool Checked)
{
    if (Checked)
        AutoIncrementCheckBox->setChecked(false);
}

void TEditProjectForm::ShowPasswordClick(bool Checked)
{
    PasswordEdit->setEchoMode(Checked ? QLineEdit::Normal : QLineEdit::Password);
}

void TEditProjectForm::SelectionChanged()
{
    // Edit, Delete and both moves need at least one selected row; Add and Paste stay enabled.
    const bool Any = !SourceListView->SelectedRows().isEmpty();
    for (QAction *Action : {EditSourceAction, DeleteSourceAction, MoveUpAction, MoveDownAction})
        Action->setEnabled(Any);
}

void TEditProjectForm::MoveSelectedRows(int Row)
{
    SourceListView->MoveSelectionTo(Row);
}

void TEditProjectForm::AddSourceClick()
{
    // Execute fills Row's fields through references. Nothing is appended on Cancel or when the
    // pattern comes back empty. The form is given a snapshot of the current controls, not the
    // stored project.
    TSourceEntry Row;
    FSelectFileForm->SetProject(EditedProject(), FOutDir);
    if (!FSelectFileForm->Execute(Row.Pattern, Row.Rename, Row.Excludes, Row.SubFolders,
                                  Row.JunkPath, SourceFolderEdit->text()) ||
        Row.Pattern.isEmpty())
        return;
    FSourceModel->AppendRow(Row);
}

void TEditProjectForm::EditSourceClick()
{
    const QList<int> Rows = SourceListView->SelectedRows();
    if (Rows.isEmpty())
        return;
    // Only the first selected row is edited, even when several are selected. Row is a copy, and
    // the model changes only when Execute returns true.
    TSourceEntry Row = FSourceModel->RowAt(Rows.first());
    FSelectFileForm->SetProject(EditedProject(), FOutDir);
    if (!FSelectFileForm->Execute(Row.Pattern, Row.Rename, Row.Excludes, Row.SubFolders,
                                  Row.JunkPath, SourceFolderEdit->text()))
        return;
    FSourceModel->SetRow(Rows.first(), Row);
}

void TEditProjectForm::DeleteSourceClick()
{
    // All selected rows are removed in one call.
    FSourceModel->RemoveRowSet(SourceListView->SelectedRows());
}

void TEditProjectForm::DoInputFileItemAdded(QAbstractItemView *, const QString &AFileName, int Row)
{
    // The dropped name becomes the pattern after WithoutFolderPrefix is applied with the source
    // folder; the other fields keep TSourceEntry's defaults.
    TSourceEntry Dropped;
    Dropped.Pattern = WithoutFolderPrefix(AFileName, SourceFolderEdit->text());
    FSourceModel->SetRow(Row, Dropped);
}

// Several paths pasted at once (file URLs copied in a file manager, or lines of
// text) become one row each, just as if the files had been dropped on the list.
void TEditProjectForm::PasteSources()
{
    const QMimeData *Data = QGuiApplication::clipboard()->mimeData();
    if (!Data)
        return;
    QStringList Paths;
    // URLs take precedence over the text form; URLs that are not local files are skipped.
    if (Data->hasUrls()) {
        for (const QUrl &Url : Data->urls())
            if (Url.isLocalFile())
                Paths << Url.toLocalFile();
    } else {
        for (QString Line : Data->text().split(QLatin1Char('\n'))) {
            Line = Line.trimmed();
            if (Line.startsWith(QLatin1String("file://")))
                Line = QUrl(Line).toLocalFile();
            if (!Line.isEmpty())
                Paths << Line;
        }
    }
    HandleDropFiles(SourceListView, Paths);
}

QString TEditProjectForm::ExpandedOutputFolder() const
{
    // Tags are expanded with the version as typed in the version edit, not the settled version
    // that UpdateFeedback uses.
    return ExpandOutputFolder(OutputFolderEdit->text(), FOutDir, ProjectNameEdit->text(),
                              VersionEdit->text());
}

void TEditProjectForm::SourceFolderExploreClick()
{
    // An empty source folder opens nothing.
    if (!SourceFolderEdit->text().isEmpty())
        TUiSeam::Current().OpenFolder(SourceFolderEdit->text());
}

void TEditProjectForm::SourceFolderBrowseClick()
{
    // A cancelled folder chooser returns an empty string and leaves the edit as it was.
    const QString Folder = TUiSeam::Current().ExistingDirectory(
        this, QStringLiteral("Source Folder"), SourceFolderEdit->text());
    if (!Folder.isEmpty())
        SourceFolderEdit->setText(Folder);
}

void TEditProjectForm::OutputFolderExploreClick()
{
    const QString Folder = ExpandedOutputFolder();
    if (!Folder.isEmpty())
        TUiSeam::Current().OpenFolder(Folder);
}

void TEditProjectForm::OutputFolderBrowseClick()
{
    // The chooser starts in the folder the tags expand to. A chosen folder replaces the tagged
    // text with a literal path.
    const QString Folder = TUiSeam::Current().ExistingDirectory(
        this, QStringLiteral("Output Folder"), ExpandedOutputFolder());
    if (!Folder.isEmpty())
        OutputFolderEdit->setText(Folder);
}

void TEditProjectForm::VersionFileExploreClick()
{
    // What is shown is the resolved path, the same one that Extract Version reads.
    if (!VersionFileEdit->text().isEmpty())
        TUiSeam::Current().ShowFile(ResolvedVersionFile());
}

void TEditProjectForm::VersionFileBrowseClick()
{
    // The folder prefix is added so that a relative version-file name opens the chooser in the
    // source folder. The chosen file is passed back through WithoutFolderPrefix before being
    // stored.
    const QString Start = FolderPrefix(SourceFolderEdit->text()) + VersionFileEdit->text();
    const QString File = TUiSeam::Current().OpenFileName(this, QStringLiteral("Open File"), Start,
                                                         QStringLiteral("All files (*)"));
    if (!File.isEmpty())
        VersionFileEdit->setText(WithoutFolderPrefix(File, SourceFolderEdit->text()));
}

QString TEditProjectForm::ResolvedVersionFile() const
{
    // Explore and Extract both take their path from here, so the two always agree.
    return VersionFilePath(SourceFolderEdit->text(), VersionFileEdit->text());
}

void TEditProjectForm::ExtractError(const QString &Text)
{
    // Failures of the extraction itself are shown as critical messages; missing entries in the
    // dialog are only warned about.
    TUiSeam::Current().Message(this, QMessageBox::Critical, QStringLiteral("Extract Version"), Text,
                               QMessageBox::Ok);
}

// Tries the version extraction as a run would do it, and only fills the version
// edit; the project changes only on OK.
void TEditProjectForm::ExtractVersionClick()
{
    const QString Title = QStringLiteral("Extract Version");
    const auto Warn = [&](const QString &Text) {
        TUiSeam::Current().Message(this, QMessageBox::Warning, Title, Text, QMessageBox::Ok);
    };
    // Warn returns void, so returning its call ends this void method straight after the message.
    if (VersionFileEdit->text().isEmpty())
        return Warn(QStringLiteral("Please, enter Version File name."));
    const bool ExeMode = ExeFileRadioButton->isChecked();
    if (!ExeMode && RegExpEdit->text().isEmpty())
        return Warn(QStringLiteral("Please, enter Version Regular Expression."));
    if (ExeMode && VersionFormatComboBox->currentText().isEmpty())
        return Warn(QStringLiteral("Please, enter Version Format."));

    const QString Path = ResolvedVersionFile();
    const QFileInfo Info(Path);
    if (!Info.exists() || Info.isDir())
        return ExtractError(QStringLiteral("Version file \"%1\" doesn't exist.").arg(Path));
    // Opening a pipe or device could wait for ever.
    if (!Info.isFile())
        return ExtractError(
            QStringLiteral("Version file \"%1\" is a pipe, socket or device, not a file.")
                .arg(Path));
    try {
        QString Version;
        if (ExeMode) {
            if (GetFileVersion(Path, VersionFormatComboBox->currentText(), &Version))
                VersionEdit->setText(Version);
            else
                ExtractError(QStringLiteral("GetFileVersion failed."));
        } else if (ExtractVersionByRegExp(ReadVersionText(Path), RegExpEdit->text(), &Version)) {
            // Regular-expression results are flattened to one line; an executable's version is
            // taken as GetFileVersion returns it.
            VersionEdit->setText(OneLineVersion(Version));
        } else {
            ExtractError(QStringLiteral("Version not found in file \"%1\".").arg(Path));
        }
    } catch (const std::exception &E) {
        // An expression that does not compile, a format that does not fit, an
        // unreadable file: the reason, as a run would log it.
        ExtractError(QString::fromUtf8(E.what()));
    }
}

// Previews the project as the controls show it now, not as it was stored.
void TEditProjectForm::PreviewClick()
{
    FPreviewForm->Execute(EditedProject(), FOutDir);
}

// The version step reads a file: it runs when what it reads changes, not at every
// key typed elsewhere.
void TEditProjectForm::SettleVersion()
{
    // During LoadControls this is skipped, and it runs once at the end of the load.
    if (FLoading)
        return;
    // SettledVersion fills FVersionError when the step fails; UpdateFeedback then reports that
    // error instead of the Now lines.
    FSettledVersion = SettledVersion(EditedProject(), &FVersionError);
    UpdateFeedback();
}

// The problem and password notes are refreshed on every call. The Now lines use the cached
// FSettledVersion, so an edit that only reaches UpdateFeedback does not read the version file
// again.
void TEditProjectForm::UpdateFeedback()
{
    if (FLoading)
        return;
    ShowNote(RegExpProblemLabel, RegExpProblem(RegExpEdit->text()));
    ShowNote(ExcludeProblemLabel, ExclusionProblem(ExcludeEdit->text()));
    ShowNote(PasswordNoteLabel, PasswordNote(PasswordEdit->text()));
    // What a run would make now: with the version it would settle, as Preview shows.
    if (!FVersionError.isEmpty()) {
        ShowNote(OutputFolderNowLabel,
                 QStringLiteral("Now: a run would fail at its version: ") + FVersionError);
        ShowNote(ZIPFileNameNowLabel, QString());
        return;
    }
    // The copy carries the settled version, so {Ver} in the folder and the name expands as a run
    // would expand it. An empty expansion clears the note instead of showing "Now: " alone.
    TZIPProject Run = EditedProject();
    Run.SetVersion(FSettledVersion);
    const QString Folder = GetProjectOutputFolder(Run, FOutDir);
    ShowNote(OutputFolderNowLabel, Folder.isEmpty() ? QString() : QStringLiteral("Now: ") + Folder);
    const QString Name = ExpandNameTags(Run.ZIPFileName(), Run.ProjectName(), Run.Version());
    ShowNote(ZIPFileNameNowLabel, Name.isEmpty() ? QString() : QStringLiteral("Now: ") + Name);
}
