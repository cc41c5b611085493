/*
 * Implements the shared message boxes, the required-field check and file drops for windows that
 * mix in TBWForm. A private event filter maps each watched widget (a view's viewport, or the edit
 * itself) to the control registered for it. It accepts only drags that carry local files. On a
 * drop it hands the control and the paths to HandleDropFiles, which calls the virtual
 * DoAddInputFile or DoSetInputFile once per path. The filter has no Qt parent: TBWForm owns it,
 * and the destructor detaches it from every control still alive.
 */
#include "ui/bw_form.h"

#include "ui/ui_seam.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace
{
// The local files of a drop in the order it lists them; empty when the drop holds
// anything else (text, rows of a view, remote addresses), which then passes on.
QStringList DroppedFiles(const QMimeData *Data)
{
    QStringList Files;
    if (!Data || !Data->hasUrls())
        return Files;
    for (const QUrl &Url : Data->urls()) {
        // One non-local address empties the whole list, so a mixed drop is refused as a whole
        // rather than half taken.
        if (!Url.isLocalFile())
            return {};
        Files << Url.toLocalFile();
    }
    return Files;
}
} // namespace

class TBWForm::TDropFilter : public QObject
{
  public:
    explicit TDropFilter(TBWForm &Owner) : FOwner(Owner) {}

    // The control a filtered object stands for: a view for its viewport.
    void Watch(QObject *Watched, QWidget *Control) { FControls.insert(Watched, Control); }

  protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        const auto It = FControls.constFind(Watched);
        // A QPointer that reads null means the control is gone; events for its viewport then pass
        // on untouched.
        if (It == FControls.constEnd() || !*It)
            return false;
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A DragEnter event is also a QDragMoveEvent, so one cast serves both cases.
            auto *Drag = static_cast<QDragMoveEvent *>(Event);
            if (DroppedFiles(Drag->mimeData()).isEmpty())
                return false;
            // Accepting DragEnter and every DragMove keeps the copy cursor over the whole target,
            // while returning false for other data leaves the view's own row dragging working.
            Drag->setDropAction(Qt::CopyAction);
            Drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto *Drop = static_cast<QDropEvent *>(Event);
            const QStringList Files = DroppedFiles(Drop->mimeData());
            if (Files.isEmpty())
                return false;
            Drop->setDropAction(Qt::CopyAction);
            Drop->accept();
            // *It is the registered control, not the viewport that received the event, so
            // HandleDropFiles can tell a view from an edit.
            FOwner.HandleDropFiles(*It, Files);
            return true;
        }
        default:
            return false;
        }
    }

  private:
    TBWForm &FOwner;
    QHash<QObject *, QPointer<QWidget>> FControls;
};

TBWForm::TBWForm(QWidget &Form) : FForm(Form), FDropFilter(std::make_unique<TDropFilter>(*this)) {}

TBWForm::~TBWForm()
{
    // QPointer skips controls already destroyed; for a view the filter sits on the viewport, so
    // both are cleared.
    for (const QPointer<QWidget> &Control : FDropFileCtrls) {
        if (!Control)
            continue;
        Control->removeEventFilter(FDropFilter.get());
        if (auto *View = qobject_cast<QAbstractItemView *>(Control.data()))
            View->viewport()->removeEventFilter(FDropFilter.get());
    }
}

void TBWForm::Warning(const QString &AMsg)
{
    TUiSeam::Current().Message(&FForm, QMessageBox::Warning, FForm.windowTitle(), AMsg,
                               QMessageBox::Ok);
}

bool TBWForm::Confirm(const QString &AConfirmTitle, const QString &AConfirmQuery)
{
    // Return answers the harmless No: a question that destroys something is never
    // answered by a key pressed out of habit.
    return TUiSeam::Current().Message(&FForm, QMessageBox::Question, AConfirmTitle, AConfirmQuery,
                                      QMessageBox::Yes | QMessageBox::No,
                                      QMessageBox::No) == QMessageBox::Yes;
}

bool TBWForm::CheckNotEmpty(const QString &AValue, const QString &AName)
{
    if (!AValue.isEmpty())
        return true;
    Warning(QStringLiteral("Please, enter ") + AName);
    return false;
}

void TBWForm::EnableDroppingFile(QWidget *Control)
{
    auto *View = qobject_cast<QAbstractItemView *>(Control);
    auto *Edit = qobject_cast<QLineEdit *>(Control);
    // A repeat call returns here, so a control never gets the filter twice and never appears twice
    // in FDropFileCtrls.
    if ((!View && !Edit) || FDropFileCtrls.contains(Control))
        return;
    FDropFileCtrls << Control;
    Control->setAcceptDrops(true);
    // A view receives drag events on its viewport, not on itself.
    QWidget *Target = View ? View->viewport() : Control;
    Target->setAcceptDrops(true);
    // Watch runs before installEventFilter, so the filter already knows the target's control when
    // the first event arrives.
    FDropFilter->Watch(Target, Control);
    Target->installEventFilter(FDropFilter.get());
}

void TBWForm::HandleDropFiles(QWidget *Control, const QStringList &Files)
{
    // For a line edit each path overwrites the one before it: a drop of three files leaves the
    // third path in the edit.
    for (const QString &File : Files) {
        if (auto *View = qobject_cast<QAbstractItemView *>(Control))
            DoAddInputFile(View, File);
        else if (auto *Edit = qobject_cast<QLineEdit *>(Control))
            DoSetInputFile(Edit, File);
    }
}

void TBWForm::DoAddInputFile(QAbstractItemView *ListView, const QString &AFileName)
{
    QAbstractItemModel *Model = ListView ? ListView->model() : nullptr;
    if (!Model)
        return;
    // Appends at the end: a model with 4 rows gets row 4, whose column 0 then holds the path. A
    // model that refuses insertRow takes nothing, and the hook is not called.
    const int Row = Model->rowCount();
    if (!Model->insertRow(Row))
        return;
    Model->setData(Model->index(Row, 0), AFileName);
    DoInputFileItemAdded(ListView, AFileName, Row);
}

void TBWForm::DoSetInputFile(QLineEdit *Edit, const QString &AFileName)
{
    if (Edit)
        Edit->setText(AFileName);
}

void TBWForm::DoInputFileItemAdded(QAbstractItemView *, const QString &, int) {}
