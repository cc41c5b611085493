// What every window of the program shares: the warning and question boxes, the
// required-field test, and files dropped from the desktop's file manager onto chosen
// list views and edits.
//
// `TBWForm` is a mix-in: a window derives from its Qt class and from `TBWForm`, and
// hands its own widget to the constructor. Message boxes go through `TUiSeam`.
//
// Dropped files: a control registered with `EnableDroppingFile` gets an event filter
// (on the viewport of a view) that takes drops of local files from outside and passes
// every other drag on, so a view's own drag and drop (reordering rows) still works.
// Each dropped path goes, in the order the drop lists them, to `DoAddInputFile` for a
// view or `DoSetInputFile` for a line edit, and nothing else happens to it.
//
// Thread: the GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAbstractItemView;
class QLineEdit;
class QObject;
class QWidget;

class TBWForm
{
  public:
    explicit TBWForm(QWidget &Form);
    virtual ~TBWForm();
    TBWForm(const TBWForm &) = delete;
    TBWForm &operator=(const TBWForm &) = delete;

    // A warning box with AMsg, the window's current title and one OK button.
    void Warning(const QString &AMsg);
    // A question box with Yes and No, No the default button; true only when the user
    // chose Yes.
    bool Confirm(const QString &AConfirmTitle, const QString &AConfirmQuery);
    // False, after the warning "Please, enter " + AName, when AValue is empty; a value
    // of blanks passes.
    bool CheckNotEmpty(const QString &AValue, const QString &AName);

    // Registers a view (QAbstractItemView) or a line edit as a drop target; a control
    // registered twice is registered once. Other controls are ignored.
    void EnableDroppingFile(QWidget *Control);
    // The routing of one drop onto a registered control, in order; what the drop
    // filter calls, and what tests call in place of a real drag.
    void HandleDropFiles(QWidget *Control, const QStringList &Files);

    QWidget &Form() const { return FForm; }

  protected:
    // A file dropped on a view: appends a row to the view's model whose first column
    // is the path, then calls DoInputFileItemAdded with the new row.
    virtual void DoAddInputFile(QAbstractItemView *ListView, const QString &AFileName);
    // A file dropped on a line edit: the edit's text becomes the path.
    virtual void DoSetInputFile(QLineEdit *Edit, const QString &AFileName);
    // After DoAddInputFile added Row: nothing by default.
    virtual void DoInputFileItemAdded(QAbstractItemView *ListView, const QString &AFileName,
                                      int Row);

  private:
    class TDropFilter;
    QWidget &FForm;
    std::unique_ptr<TDropFilter> FDropFilter;
    QList<QPointer<QWidget>> FDropFileCtrls;
};
