/*
 * Turns one table of rows into the window's QActions and hands them to the pages as key bindings,
 * menus and buttons. The constructor walks ActionTable once, makes each action a child of the
 * owner and stores it in the slot of its TMainAction. Every later call (operator[], Scope, AddTo,
 * MakeMenu) reads that array, so all pages share one QAction per command. A row's scope becomes
 * the action's shortcut context, and Scope reads that context back instead of keeping a copy.
 * Buttons made here do not own their action: they forward clicks to it and mirror its enabled
 * state.
 */
#include "ui/bw_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

namespace
{

// One command as the table gives it: its slot, the object name a button's name is derived from,
// the caption with its "&" mnemonic, its keys (none, one or several) and where those keys work.
struct TActionRow {
    TMainAction Action;
    const char *ObjectName;
    const char *Caption;
    QList<QKeySequence> Keys;
    TActionScope Scope;
};

// Lists each of the 25 commands before maActionCount exactly once, so the constructor fills every
// slot of FActions. The same keys (Ctrl+A, Delete, Space, Return) appear on rows of both pages;
// those rows have View scope, so each key acts only within the widget its action is added to.
QList<TActionRow> ActionTable()
{
    using K = QKeySequence;
    return {
        {maAddProject,
         "AddProjectAction",
         "&Add...",
         {K(Qt::Key_Insert), K(Qt::CTRL | Qt::Key_N)},
         TActionScope::View},
        {maCopyProject, "CopyProjectAction", "&Copy...", {}, TActionScope::View},
        {maEditProject,
         "EditProjectAction",
         "&Edit...",
         {K(Qt::Key_Return), K(Qt::Key_Enter), K(Qt::Key_F2)},
         TActionScope::View},
        {maDeleteProject,
         "DeleteProjectAction",
         "&Delete",
         {K(Qt::Key_Delete)},
         TActionScope::View},
        {maOpenSourceFolder,
         "OpenSourceFolderAction",
         "Explore &Src. Folder",
         {},
         TActionScope::View},
        {maOpenOutputFolder,
         "OpenOutputFolderAction",
         "Explore &Out. Folder",
         {},
         TActionScope::View},
        {maCheckAllProjects,
         "CheckAllProjectsAction",
         "Select All",
         {K(Qt::CTRL | Qt::Key_A)},
         TActionScope::View},
        {maUnCheckAllProjects,
         "UnCheckAllProjectsAction",
         "Unselect All",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
         TActionScope::View},
        {maToggleProjectChecked,
         "ToggleProjectCheckedAction",
         "Toggle Check Mark",
         {K(Qt::Key_Space)},
         TActionScope::View},
        {maMoveProjectUp,
         "MoveProjectUpAction",
         "Move &Up",
         {K(Qt::CTRL | Qt::Key_Up)},
         TActionScope::View},
        {maMoveProjectDown,
         "MoveProjectDownAction",
         "Move Dow&n",
         {K(Qt::CTRL | Qt::Key_Down)},
         TActionScope::View},
        {maOpenZIPFile,
         "OpenZIPFileAction",
         "E&xplore ZIP File",
         {K(Qt::Key_Return), K(Qt::Key_Enter)},
         TActionScope::View},
        {maCopyZIPFileVersion,
         "CopyZIPFileVersionAction",
         "&Copy Version",
         {K(Qt::CTRL | Qt::Key_C)},
         TActionScope::View},
        {maDeleteZIPFiles,
         "DeleteZIPFilesAction",
         "Delete C&hecked Items",
         {K(Qt::Key_Delete)},
         TActionScope::View},
        {maDeleteAllZIPFiles,
         "DeleteAllZIPFilesAction",
         "Delete &All Items",
         {},
         TActionScope::View},
        {maSelectAllZIPFiles,
         "SelectAllZIPFilesAction",
         "Select All",
         {K(Qt::CTRL | Qt::Key_A)},
         TActionScope::View},
        {maUnselectAllZIPFiles,
         "UnselectAllZIPFilesAction",
         "Unselect All",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
         TActionScope::View},
        {maToggleZIPFileChecked,
         "ToggleZIPFileCheckedAction",
         "Toggle Check Mark",
         {K(Qt::Key_Space)},
         TActionScope::View},
        {maFindInLog,
         "FindInLogAction",
         "Fin&d",
         {K(QKeySequence::Find), K(QKeySequence::FindNext)},
         TActionScope::Window},
        {maFindPreviousInLog,
         "FindPreviousInLogAction",
         "Pr&evious",
         {K(QKeySequence::FindPrevious)},
         TActionScope::Window},
        {maCopyLog, "CopyLogAction", "C&opy", {K(QKeySequence::Copy)}, TActionScope::Window},
        {maSaveLog, "SaveLogAction", "Sa&ve...", {K(QKeySequence::Save)}, TActionScope::Window},
        {maCreateZIPFiles,
         "CreateZIPFilesAction",
         "Create &ZIP Files",
         {K(Qt::CTRL | Qt::Key_Return), K(Qt::CTRL | Qt::Key_Enter)},
         TActionScope::Window},
        {maStop,
         "StopAction",
         "S&top",
         // Escape too, through the window, which asks first while a schedule waits.
         {K(Qt::CTRL | Qt::Key_Period)},
         TActionScope::Window},
        {maClose, "CloseAction", "C&lose", {K(Qt::CTRL | Qt::Key_Q)}, TActionScope::Window},
    };
}

} // namespace

QString PlainCaption(const QString &Caption)
{
    QString Text = Caption;
    // Caption is const, so the marker is removed from a copy; every "&" goes, e.g. "Explore &Src.
    // Folder" gives "Explore Src. Folder".
    return Text.remove(QLatin1Char('&'));
}

TMainActions::TMainActions(QObject *Owner)
{
    for (const TActionRow &Row : ActionTable()) {
        // The caption keeps its mnemonic here; only a button's accessible name strips it.
        auto *Action = new QAction(QString::fromUtf8(Row.Caption), Owner);
        Action->setObjectName(QString::fromLatin1(Row.ObjectName));
        Action->setShortcuts(Row.Keys);
        // View rows become WidgetWithChildrenShortcut, so their keys fire only while the widget
        // the action is added to, or one of its children, has the focus; Window rows fire anywhere
        // in the window.
        Action->setShortcutContext(Row.Scope == TActionScope::View ? Qt::WidgetWithChildrenShortcut
                                                                   : Qt::WindowShortcut);
        FActions[Row.Action] = Action;
    }
}

TActionScope TMainActions::Scope(TMainAction Action) const
{
    // The constructor sets only these two contexts, so anything other than WindowShortcut reads
    // back as View.
    return FActions[Action]->shortcutContext() == Qt::WindowShortcut ? TActionScope::Window
                                                                     : TActionScope::View;
}

void TMainActions::AddTo(QWidget *Widget, const QList<TMainAction> &Actions) const
{
    // Adding an action to a widget is what makes its shortcuts live there; the action stays owned
    // by the constructor's Owner.
    for (TMainAction Action : Actions)
        Widget->addAction(FActions[Action]);
}

QMenu *TMainActions::MakeMenu(QWidget *Parent, const QList<TMainAction> &Actions) const
{
    auto *Menu = new QMenu(Parent);
    for (TMainAction Action : Actions) {
        // maActionCount has no slot in FActions, so it can mark a separator without clashing with
        // a real command.
        if (Action == maActionCount)
            Menu->addSeparator();
        else
            Menu->addAction(FActions[Action]);
    }
    return Menu;
}

QPushButton *MakeActionButton(QAction *Action, QWidget *Parent)
{
    auto *Button = new QPushButton(Action->text(), Parent);
    // The name follows the action's: "CreateZIPFilesAction" gives "CreateZIPFilesButton".
    Button->setObjectName(
        Action->objectName().replace(QLatin1String("Action"), QLatin1String("Button")));
    Button->setAccessibleName(PlainCaption(Action->text()));
    // The state is copied once now and then kept in step by the changed signal; without this first
    // copy, a button made for a disabled action would start enabled.
    Button->setEnabled(Action->isEnabled());
    QObject::connect(Button, &QPushButton::clicked, Action, &QAction::trigger);
    QObject::connect(Action, &QAction::changed, Button,
                     [Button, Action] { Button->setEnabled(Action->isEnabled()); });
    return Button;
}
