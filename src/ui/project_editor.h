// How the main window asks for a project to be added, copied or edited: the project
// editor behind one small interface, so that the window names the editor in one place
// (MakeProjectEditor) and tests put in an editor that answers without a modal dialog.
//
// Thread: the GUI thread only.
#pragma once

#include <QString>

#include <memory>

class QWidget;
class TZIPProject;

class TProjectEditor
{
  public:
    virtual ~TProjectEditor() = default;
    // Clears Project, gives it the defaults of a new project (with OutDir for {OutDir}
    // and GroupName as its group) and lets the user fill it in; true when confirmed.
    virtual bool AddProject(TZIPProject &Project, const QString &OutDir,
                            const QString &GroupName) = 0;
    // Lets the user change Project (a copy the window owns); NewProject titles the
    // dialog "Add New Project" rather than "Edit Project". True when confirmed.
    virtual bool EditProject(TZIPProject &Project, const QString &OutDir, bool NewProject) = 0;
};

// The program's editor, a dialog owned by Parent.
std::unique_ptr<TProjectEditor> MakeProjectEditor(QWidget *Parent);
