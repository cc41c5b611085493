/*
 * Shows what a preview scan of a project would store and what its exclusions left out, filled in
 * once a TPreviewThread finishes. Start clears both lists and the collected log, resets the stop
 * request, and starts the worker and a timer that copies CurrentStatus into the status label.
 * Completed is reached through the worker's completion callback; it fills the lists and writes the
 * summary. FThread is non-null from Start until Completed, so reject and the destructor stop the
 * worker first, and a close asked during the scan waits in FCloseWhenDone.
 */
#include "ui/preview_form.h"

#include "runner/preview.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// Makes a flat list with multi-row selection whose last column does not stretch, so each caller
// picks the column that takes the spare width: Source File for entries, the only column for
// exclusions.
QTreeWidget *NewList(const QString &Name, const QStringList &Columns, QWidget *Parent)
{
    auto *View = new QTreeWidget(Parent);
    View->setObjectName(Name);
    View->setAccessibleName(Name);
    View->setRootIsDecorated(false);
    View->setUniformRowHeights(true);
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setHeaderLabels(Columns);
    View->header()->setStretchLastSection(false);
    return View;
}
} // namespace

TPreviewForm::TPreviewForm(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("Preview"));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    EntriesView = NewList(QStringLiteral("EntriesView"),
                          {QStringLiteral("Archive"), QStringLiteral("Entry"),
                           QStringLiteral("Source File"), QStringLiteral("Size")},
                          this);
    EntriesView->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    ExcludedView = NewList(QStringLiteral("ExcludedView"), {QStringLiteral("Excluded")}, this);
    ExcludedView->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *Buttons = new QDialogButtonBox(this);
    StopButton = Buttons->addButton(QStringLiteral("&Stop"), QDialogButtonBox::ActionRole);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    CloseButton = Buttons->addButton(QDialogButtonBox::Close);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(StopButton, &QPushButton::clicked, this, &TPreviewForm::StopClick);
    // The Close button and Escape both end in the reject override, so a close during a scan stops
    // the scan instead of closing at once.
    connect(Buttons, &QDialogButtonBox::rejected, this, &TPreviewForm::reject);

    auto *EntriesLabel = new QLabel(QStringLiteral("&Entries a run would store now:"), this);
    EntriesLabel->setBuddy(EntriesView);
    auto *ExcludedLabel = new QLabel(QStringLiteral("Left out by the e&xclusions:"), this);
    ExcludedLabel->setBuddy(ExcludedView);
    auto *Layout = new QVBoxLayout(this);
    Layout->addWidget(StatusLabel);
    Layout->addWidget(EntriesLabel);
    // The two lists share the spare height 3:1, while the labels and buttons keep their size.
    Layout->addWidget(EntriesView, 3);
    Layout->addWidget(ExcludedLabel);
    Layout->addWidget(ExcludedView, 1);
    Layout->addWidget(Buttons);
    resize(760, 520);

    FStatusTimer.setInterval(200);
    connect(&FStatusTimer, &QTimer::timeout, this, &TPreviewForm::ShowStatus);
}

TPreviewForm::~TPreviewForm()
{
    // The owner must not destroy a running preview; if it happens anyway, stop the
    // worker and wait, answering nothing further.
    if (FThread) {
        SetTerminated(true);
        FThread->wait();
    }
}

// exec returns only once the dialog closes, and during a scan that waits for Completed.
void TPreviewForm::Execute(const TZIPProject &Project, const QString &OutDir)
{
    Start(Project, OutDir);
    exec();
}

void TPreviewForm::Start(const TZIPProject &Project, const QString &OutDir)
{
    EntriesView->clear();
    ExcludedView->clear();
    FLog.clear();
    FCloseWhenDone = false;
    // Clears a stop request that StopClick may have left from an earlier scan, before the new
    // worker starts.
    SetTerminated(false);
    StatusLabel->setText(QStringLiteral("Scanning..."));
    StopButton->setEnabled(true);
    // The callback receives the worker as a TBWThread and casts it back to the TPreviewThread made
    // here.
    FThread = new TPreviewThread(
        *this, [this](TBWThread &Thread) { Completed(static_cast<TPreviewThread &>(Thread)); },
        Project, OutDir);
    FStatusTimer.start();
    FThread->Start();
}

void TPreviewForm::LogMsg(const QString &AMsg)
{
    FLog << AMsg;
}

// An empty status keeps the last text, such as "Scanning...".
void TPreviewForm::ShowStatus()
{
    const QString Status = CurrentStatus();
    if (!Status.isEmpty())
        StatusLabel->setText(Status);
}

// Only asks the worker to stop: the lists still fill when it ends, and the disabled button sends
// the request once per scan.
void TPreviewForm::StopClick()
{
    SetTerminated(true);
    StopButton->setEnabled(false);
}

void TPreviewForm::reject()
{
    if (FThread) {
        StopClick();
        FCloseWhenDone = true;
        return;
    }
    QDialog::reject();
}

void TPreviewForm::Completed(TPreviewThread &Thread)
{
    // Cleared first, so Running() is false and a later close goes straight to QDialog::reject.
    FThread = nullptr;
    FStatusTimer.stop();
    StopButton->setEnabled(false);
    const TProjectPreview &Result = Thread.Result();
    // Counts distinct archive names: entries in a.zip, a.zip and b.zip give 2.
    QSet<QString> Archives;
    const QLocale Locale;
    for (const TPreviewEntry &Entry : Result.Entries) {
        Archives.insert(Entry.ArchiveName);
        auto *Item =
            new QTreeWidgetItem(EntriesView, {Entry.ArchiveName, Entry.EntryName, Entry.SourceFile,
                                              Locale.toString(Entry.Size)});
        Item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (const QString &Path : Result.Excluded)
        new QTreeWidgetItem(ExcludedView, {Path});
    EntriesView->resizeColumnToContents(0);
    EntriesView->resizeColumnToContents(1);

    // An error replaces the summary, while the lists keep what was gathered. Without one, 12
    // entries in 2 archives with 4 exclusions read "Version V: 12 entries in 2 archive(s); 4 left
    // out by exclusions. Nothing was written.", with the stopped note placed before the full stop.
    if (!Thread.Error().isEmpty())
        StatusLabel->setText(QStringLiteral("The run would fail: ") + Thread.Error());
    else
        StatusLabel->setText(
            QStringLiteral("Version %1: %2 entries in %3 archive(s); %4 left out by exclusions%5. "
                           "Nothing was written.")
                .arg(Result.Version)
                .arg(Result.Entries.size())
                .arg(Archives.size())
                .arg(Result.Excluded.size())
                .arg(Result.Stopped ? QStringLiteral("; stopped, so the list is incomplete")
                                    : QString()));
    // A close asked during the scan takes effect now.
    if (FCloseWhenDone)
        QDialog::reject();
}
