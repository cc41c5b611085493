/*
 * Wraps the program's project dialog in the TProjectEditor interface, so the window gets its
 * single editor from MakeProjectEditor.
 */
#include "ui/project_editor.h"

#include "ui/edit_project_form.h"

#include <QTimer>

namespace
{

// Adapts a dialog with AddProject / EditProject to the window's interface.
template <typename TDialog> class TDialogEditor : public TProjectEditor
{
  public:
    explicit TDialogEditor(QWidget *Parent) : FDialog(new TDialog(Parent)) {}
    bool AddProject(TZIPProject &Project, const QString &OutDir, const QString &GroupName) override
    {
        // Handed over on each call, so a FindProject set after the editor was made still reaches
        // the dialog.
        FDialog->SetProjectLookup(FindProject);
        return Confirmed(FDialog->AddProject(Project, OutDir, GroupName));
    }
    bool EditProject(TZIPProject &Project, const QString &OutDir, bool NewProject) override
    {
        FDialog->SetProjectLookup(FindProject);
        return Confirmed(FDialog->EditProject(Project, OutDir, NewProject));
    }

  private:
    // Queues OnProjectConfirmed with zero delay and the dialog as context, so it runs after the
    // caller has stored the project, and not at all once the dialog is gone.
    bool Confirmed(bool Ok)
    {
        if (Ok && OnProjectConfirmed)
            QTimer::singleShot(0, FDialog, OnProjectConfirmed);
        return Ok;
    }

    TDialog *FDialog; // a child of Parent
};

} // namespace

std::unique_ptr<TProjectEditor> MakeProjectEditor(QWidget *Parent)
{
    return std::make_unique<TDialogEditor<TEditProjectForm>>(Parent);
}
