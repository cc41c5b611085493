// How the main window asks for a project to be added, copied or edited: the project
// editor behind one small interface, so that the window names the editor in one place
// (MakeProjectEditor) and tests put in an editor that answers without a modal dialog.
//
// Thread: the GUI thread only.
#pragma once

#include <QString>

#include <functional>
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

    // Set by the window that keeps the projects; each may stay empty.
    //
    // The listed project named Name, or null. Asked when the user presses OK: a name
    // that another project has keeps the editor open, with everything typed, after the
    // warning "Project "NAME" already exists.". The project being edited (the same
    // identity) does not count, except for a new project or a copy.
    std::function<const TZIPProject *(const QString &Name)> FindProject;
    // Called after a call that returned true, once the caller's handler has returned to
    // the event loop (queued), so that the confirmed project is in the caller's list by
    // then: the owner saves its settings there, so that nothing confirmed waits for a
    // later save.
    std::function<void()> OnProjectConfirmed;
};

// The program's editor, a dialog owned by Parent.
std::unique_ptr<TProjectEditor> MakeProjectEditor(QWidget *Parent);
