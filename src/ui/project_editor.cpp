#include "ui/project_editor.h"

#include "ui/edit_project_form.h"

namespace
{

// Adapts a dialog with AddProject / EditProject to the window's interface.
template <typename TDialog> class TDialogEditor : public TProjectEditor
{
  public:
    explicit TDialogEditor(QWidget *Parent) : FDialog(new TDialog(Parent)) {}
    bool AddProject(TZIPProject &Project, const QString &OutDir, const QString &GroupName) override
    {
        return FDialog->AddProject(Project, OutDir, GroupName);
    }
    bool EditProject(TZIPProject &Project, const QString &OutDir, bool NewProject) override
    {
        return FDialog->EditProject(Project, OutDir, NewProject);
    }

  private:
    TDialog *FDialog; // a child of Parent
};

} // namespace

std::unique_ptr<TProjectEditor> MakeProjectEditor(QWidget *Parent)
{
    return std::make_unique<TDialogEditor<TEditProjectForm>>(Parent);
}
