#include "ui/bw_main_form.h"

#include "runner/schedule.h"
#include "runner/state_hooks.h"
#include "runner/tags.h"
#include "startup/app_folder.h"
#include "startup/command_line.h"
#include "ui/about_page.h"
#include "ui/bw_actions.h"
#include "ui/log_page.h"
#include "ui/project_editor.h"
#include "ui/projects_page.h"
#include "ui/run_panel.h"
#include "ui/ui_seam.h"
#include "ui/zip_files_page.h"
#include "ui/zip_list_model.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

const QString CompletedText = QStringLiteral("Completed.");

// The schedule's waiting line, "[TIME] Waiting for NEXT...", and a batch's project
// line, "[TIME] Project "NAME"...": the status line follows them.
const QRegularExpression WaitingLine(QStringLiteral("^\\[[^\\]]*\\] Waiting for (.+)\\.\\.\\.$"));
const QRegularExpression ProjectLine(QStringLiteral("^\\[[^\\]]*\\] Project \""));

QDateTime ParseLogTimestamp(const QString &Text)
{
    QDateTime Time = QDateTime::fromString(Text, QStringLiteral("MM/dd/yyyy H:mm:ss"));
    if (!Time.isValid())
        Time = QDate::fromString(Text, QStringLiteral("MM/dd/yyyy")).startOfDay();
    return Time;
}

QString ClockText(const QDateTime &Time)
{
    if (Time.date() == QDate::currentDate())
        return Time.toString(QStringLiteral("HH:mm"));
    return QLocale().toString(Time.date(), QLocale::ShortFormat) +
           Time.toString(QStringLiteral(" HH:mm"));
}

} // namespace

TBWMainForm::TBWMainForm(QWidget *Parent)
    : QWidget(Parent), TBWForm(static_cast<QWidget &>(*this)),
      FRunner(FState.Projects, FState.ZIPFiles), FActions(std::make_unique<TMainActions>(this))
{
    setObjectName(QStringLiteral("BWMainForm"));
    setWindowTitle(QStringLiteral("Bundlewick %1").arg(LongVersion()));
    setWindowIcon(QIcon(QStringLiteral(":/bundlewick/bundlewick.svg")));
    LoadState();
    // Runs settle versions against what other processes saved, and save before they
    // delete source files.
    FRunner.SetStateHooks(StateFileHooks(FState, SettingsFileName(false), ZIPListFileName()));
    BuildLayout();
    ConnectActions();
    SetProjectEditor(MakeProjectEditor(this));
    StatusMsg(CompletedText);
    SetRunning(false);
    FTimer1.setInterval(200);
    connect(&FTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    FTimer1.start();
}

TBWMainForm::~TBWMainForm()
{
    // The worker must not outlive the window and its lists. Its hand-overs need this
    // thread's event loop, so wait by serving events, never by blocking.
    if (FWorker) {
        SetTerminated(true);
        QEventLoop Loop;
        while (FWorker)
            Loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // The pages' models listen to the lists of FState, which as a member goes before
    // the child widgets would: the listeners go first.
    delete FPages;
}

void TBWMainForm::LoadState()
{
    try {
        FState.LoadSettings();
    } catch (const std::exception &E) {
        FLoadError = QString::fromUtf8(E.what());
    }
}

void TBWMainForm::BuildLayout()
{
    auto *Layout = new QVBoxLayout(this);
    auto *Body = new QHBoxLayout;
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl"));
    FPages->setAccessibleName(QStringLiteral("Pages"));
    FProjectsPage = new TProjectsPage(FState, *FActions, *this, FPages);
    FZIPFilesPage = new TZIPFilesPage(FState, *FActions, FPages);
    FLogPage = new TLogPage(*FActions, FPages);
    FAboutPage = new TAboutPage(FPages);
    FPages->addTab(FProjectsPage, QStringLiteral("&Projects"));
    FPages->addTab(FZIPFilesPage, QStringLiteral("ZIP &Files"));
    FPages->addTab(FLogPage, QStringLiteral("Lo&g"));
    FPages->addTab(FAboutPage, QStringLiteral("About"));
    FPages->setCurrentIndex(pgProjects);
    Body->addWidget(FPages, 1);
    FRunPanel = new TRunPanel(*FActions, this);
    FRunPanel->LoadControls(FState);
    Body->addWidget(FRunPanel);
    Layout->addLayout(Body, 1);
    Layout->addWidget(BuildStatusLine());
    FZIPFilesPage->OnRegisterChanged = [this] { SaveSettings(); };
    resize(1026, 595);
}

QWidget *TBWMainForm::BuildStatusLine()
{
    auto *Line = new QWidget(this);
    Line->setObjectName(QStringLiteral("StatusLine"));
    auto *Layout = new QHBoxLayout(Line);
    Layout->setContentsMargins(0, 0, 0, 0);
    FBusy = new QProgressBar(Line);
    FBusy->setObjectName(QStringLiteral("BusyIndicator"));
    FBusy->setAccessibleName(QStringLiteral("Run in progress"));
    FBusy->setRange(0, 0); // busy, no invented percentage
    FBusy->setTextVisible(false);
    FBusy->setMaximumWidth(80);
    FStatusLabel = new QLabel(CompletedText, Line);
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    FStatusLabel->setAccessibleName(QStringLiteral("Status"));
    FStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatusLabel->setMinimumWidth(1);
    FStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FScheduleLabel = new QLabel(Line);
    FScheduleLabel->setObjectName(QStringLiteral("ScheduleLabel"));
    FLastBatchLabel = new QLabel(Line);
    FLastBatchLabel->setObjectName(QStringLiteral("LastBatchLabel"));
    Layout->addWidget(FBusy);
    Layout->addWidget(FStatusLabel, 1);
    Layout->addWidget(FScheduleLabel);
    Layout->addWidget(FLastBatchLabel);
    return Line;
}

void TBWMainForm::ConnectActions()
{
    FActions->AddTo(this, {maCreateZIPFiles, maStop, maClose});
    connect((*FActions)[maCreateZIPFiles], &QAction::triggered, this,
            [this] { CreateZIPFilesButtonClick(); });
    connect((*FActions)[maStop], &QAction::triggered, this, [this] { StopButtonClick(); });
    connect((*FActions)[maClose], &QAction::triggered, this, &QWidget::close);
}

void TBWMainForm::SetProjectEditor(std::unique_ptr<TProjectEditor> Editor)
{
    FEditor = std::move(Editor);
    FProjectsPage->SetEditor(FEditor.get());
}

bool TBWMainForm::SaveSettings()
{
    FProjectsPage->SaveControls();
    FRunPanel->SaveControls(FState);
    QString Error = FLoadError.isEmpty()
                        ? QString()
                        : QStringLiteral("The settings were not saved, because they could not be "
                                         "read when Bundlewick started:\n%1")
                              .arg(FLoadError);
    if (Error.isEmpty()) {
        try {
            FState.SaveSettings();
            return true;
        } catch (const std::exception &E) {
            Error = QString::fromUtf8(E.what());
        }
    }
    TUiSeam::Current().Message(this, QMessageBox::Critical, windowTitle(), Error, QMessageBox::Ok);
    return false;
}

void TBWMainForm::CreateZIPFilesButtonClick()
{
    if (Running())
        return;
    if (FState.Projects.CheckedVisibleCount() == 0) {
        Warning(QStringLiteral("Please, check one or more projects."));
        return;
    }
    if (!CheckNotEmpty(FProjectsPage->OutDir(), QStringLiteral("Output Folder")))
        return;
    QString Error;
    const std::optional<TSchedule> Schedule = FRunPanel->ReadSchedule(Error);
    if (!Schedule) {
        TUiSeam::Current().Message(this, QMessageBox::Critical, windowTitle(), Error,
                                   QMessageBox::Ok);
        return;
    }
    // The projects and the window's fields are on disk before the run; a run that
    // cannot save first does not start, so it can never lose a setting.
    if (!SaveSettings())
        return;
    FRunPeriod = Schedule->Period;
    StartWorker(new TCreateZIPFilesThread(
        *this, [this](TBWThread &Thread) { OnCreateZIPFilesCompleted(Thread); }, FRunner,
        FProjectsPage->OutDir(), *Schedule));
}

void TBWMainForm::StartFromCommandLine()
{
    const TSettingsLocation &Location = SettingsLocation();
    if (Running() || !Location.HasStart() || Location.StartNames().isEmpty())
        return;
    if (!CheckNotEmpty(FProjectsPage->OutDir(), QStringLiteral("Output Folder")))
        return;
    FRunPeriod = TExportPeriod::Now;
    StartWorker(new TStartProjectThread(
        *this, [this](TBWThread &Thread) { OnStartProjectCompleted(Thread); }, FRunner,
        Location.StartNames(), FProjectsPage->OutDir()));
}

void TBWMainForm::StartWorker(TBWThread *Worker)
{
    FPages->setCurrentIndex(pgLog);
    ClearLog();
    SetTerminated(false);
    FStopRequested = false;
    FWorker = Worker;
    SetRunning(true);
    Worker->Start();
}

void TBWMainForm::StopButtonClick()
{
    if (!Running())
        return;
    (*FActions)[maStop]->setEnabled(false);
    FStopRequested = true;
    SetTerminated(true);
    FScheduleLabel->setText(QStringLiteral("Stopping..."));
}

void TBWMainForm::SetRunning(bool Running)
{
    (*FActions)[maCreateZIPFiles]->setEnabled(!Running);
    (*FActions)[maStop]->setEnabled(Running && !FStopRequested);
    FRunPanel->setEnabled(true);
    for (QWidget *Option : FRunPanel->findChildren<QWidget *>())
        if (!qobject_cast<QAbstractButton *>(Option) || Option->inherits("QRadioButton"))
            Option->setEnabled(!Running);
    FBusy->setVisible(Running);
    if (Running)
        FScheduleLabel->setText(QStringLiteral("Running"));
    else
        FScheduleLabel->clear();
}

void TBWMainForm::OnRunCompleted()
{
    FWorker = nullptr;
    SetRunning(false);
    FLastBatchLabel->setText(
        QStringLiteral("Last batch: %1").arg(ClockText(QDateTime::currentDateTime())));
    FZIPFilesPage->UpdateZIPListView();
    FProjectsPage->UpdateProjectsView();
    SaveSettings();
}

void TBWMainForm::OnCreateZIPFilesCompleted(TBWThread &)
{
    OnRunCompleted();
    // A schedule only ends by "Stop" or by a failure: one that ended by itself while
    // nobody looked at the window failed unseen.
    const bool Failed = FRunPeriod != TExportPeriod::Now && !FStopRequested;
    if (Failed && !isActiveWindow())
        TUiSeam::Current().Notify(
            QStringLiteral("Bundlewick: the schedule stopped"),
            QStringLiteral("A scheduled run failed. The Log page shows why."));
    if (FQuitAfterRun)
        close();
}

void TBWMainForm::OnStartProjectCompleted(TBWThread &Thread)
{
    FStartProjectResult = static_cast<TStartProjectThread &>(Thread).StartProjectResult();
    OnRunCompleted();
    if (FQuitAfterRun || (FStartProjectResult && SettingsLocation().CloseRequested()))
        close();
}

void TBWMainForm::ClearLog()
{
    FLogPage->Clear();
    SetProgress(0, 0, 100);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TBWMainForm::LogFailureMsg(const QString &AMsg)
{
    LogLine(AMsg, true);
}

void TBWMainForm::LogMsg(const QString &AMsg)
{
    LogLine(AMsg, false);
}

void TBWMainForm::LogLine(const QString &AMsg, bool Failure)
{
    if (AMsg.isEmpty())
        return;
    LogLines({{Failure ? TLogLine::lkFailure : TLogLine::lkPlain, AMsg}});
}

void TBWMainForm::LogLines(const std::vector<TLogLine> &Lines)
{
    QList<TLogPage::TLine> Shown;
    Shown.reserve(qsizetype(Lines.size()));
    for (const TLogLine &Line : Lines) {
        if (Line.Kind == TLogLine::lkProgress)
            SetProgress(Line.Progress, Line.Min, Line.Max);
        if (!Line.Text.isEmpty())
            Shown.append({Line.Text, Line.Kind == TLogLine::lkFailure});
    }
    if (Shown.isEmpty())
        return;
    FLogPage->Append(Shown);
    const QString &Last = Shown.last().Text;
    const int LastLf = Last.lastIndexOf(QLatin1Char('\n'));
    StatusMsg(LastLf < 0 ? Last : Last.mid(LastLf + 1));
    for (const TLogPage::TLine &Line : Shown)
        FollowRunState(Line.Text);
}

void TBWMainForm::FollowRunState(const QString &AMsg)
{
    if (!Running() || FStopRequested)
        return;
    const QRegularExpressionMatch Waiting = WaitingLine.match(AMsg);
    if (Waiting.hasMatch()) {
        const QDateTime Next = ParseLogTimestamp(Waiting.captured(1));
        FLastBatchLabel->setText(
            QStringLiteral("Last batch: %1").arg(ClockText(QDateTime::currentDateTime())));
        if (Next.isValid())
            FScheduleLabel->setText(QStringLiteral("Waiting until %1").arg(ClockText(Next)));
        // New archives of the batch just ended.
        FZIPFilesPage->UpdateZIPListView();
    } else if (ProjectLine.match(AMsg).hasMatch()) {
        FScheduleLabel->setText(QStringLiteral("Running"));
    }
}

void TBWMainForm::Timer1Timer()
{
    FStatusLabel->setText(CurrentStatus());
}

void TBWMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    QTimer::singleShot(0, this, [this] {
        if (!FLoadError.isEmpty())
            TUiSeam::Current().Message(
                this, QMessageBox::Critical, windowTitle(),
                FLoadError + QStringLiteral("\n\nNothing will be saved over it."), QMessageBox::Ok);
        StartFromCommandLine();
    });
}

bool TBWMainForm::ConfirmStopAndQuit()
{
    const auto Answer = TUiSeam::Current().Message(
        this, QMessageBox::Question, windowTitle(),
        QStringLiteral("A run is going on.\n\nStop it and quit? Choose Yes to stop the run "
                       "(the file being stored is finished and the archive saved), then quit; "
                       "Cancel to keep it running."),
        QMessageBox::Yes | QMessageBox::Cancel);
    return Answer == QMessageBox::Yes;
}

void TBWMainForm::closeEvent(QCloseEvent *Event)
{
    if (Running()) {
        // Never close under a running worker: stop it, keep serving its hand-overs,
        // and close from its completion.
        Event->ignore();
        if (!FQuitAfterRun && ConfirmStopAndQuit()) {
            FQuitAfterRun = true;
            StopButtonClick();
            StatusMsg(QStringLiteral("Stopping..."));
        }
        return;
    }
    if (!FLoadError.isEmpty() || SaveSettings() ||
        Confirm(windowTitle(),
                QStringLiteral("The settings could not be saved.\r\n\r\nQuit anyway?"))) {
        Event->accept();
        return;
    }
    Event->ignore();
}
