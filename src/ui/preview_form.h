// The preview window of the project editor: what a run of the project as edited
// would store now (archive, entry, source file, size) and what the exclusions dropped,
// listed while a worker thread scans, with its progress and a "Stop" button. Nothing
// is written; see runner/preview.h.
//
// The window is the worker's host: log lines and the completion arrive on its thread.
// Closing it while the scan goes on stops the scan and closes once the worker ended,
// so the window never goes away under a running worker.
//
// Thread: the GUI thread only.
#pragma once

#include "runner/worker.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;
class QTreeWidget;
class TPreviewThread;
class TZIPProject;

class TPreviewForm : public QDialog, public TRunHost
{
    Q_OBJECT

  public:
    explicit TPreviewForm(QWidget *Parent = nullptr);
    ~TPreviewForm() override;

    // Starts a preview of a copy of Project and shows the window modally until the
    // user closes it.
    void Execute(const TZIPProject &Project, const QString &OutDir);
    // Starts a preview of a copy of Project without showing anything (Execute's first
    // step). Precondition: !Running().
    void Start(const TZIPProject &Project, const QString &OutDir);
    bool Running() const { return FThread != nullptr; }

    void LogMsg(const QString &AMsg) override;
    QObject *Context() override { return this; }

  public Q_SLOTS:
    void reject() override;

  private:
    void Completed(TPreviewThread &Thread);
    void StopClick();
    void ShowStatus();

    TPreviewThread *FThread = nullptr;
    bool FCloseWhenDone = false;
    QTimer FStatusTimer;
    QStringList FLog;
    // Controls carry object names of the same words, for tests.
    QLabel *StatusLabel;
    QTreeWidget *EntriesView;
    QTreeWidget *ExcludedView;
    QPushButton *StopButton;
    QPushButton *CloseButton;
};
