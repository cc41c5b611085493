// The one table of the main window's commands: each entry becomes one QAction with its
// caption (with a mnemonic), its shortcuts and its scope, and the buttons, pop-up menus
// and keys of the pages all use these actions, so a command is enabled, disabled and
// triggered in one place.
//
// Thread: the GUI thread only.
#pragma once

#include <QList>
#include <QString>

#include <array>

class QAction;
class QMenu;
class QObject;
class QPushButton;
class QWidget;

enum TMainAction {
    // Projects page
    maAddProject,
    maCopyProject,
    maEditProject,
    maDeleteProject,
    maOpenSourceFolder,
    maOpenOutputFolder,
    maCheckAllProjects,
    maUnCheckAllProjects,
    maToggleProjectChecked,
    maMoveProjectUp,
    maMoveProjectDown,
    // ZIP Files page
    maOpenZIPFile,
    maCopyZIPFileVersion,
    maDeleteZIPFiles,
    maDeleteAllZIPFiles,
    maSelectAllZIPFiles,
    maUnselectAllZIPFiles,
    maToggleZIPFileChecked,
    // Log page
    maFindInLog,
    maFindPreviousInLog,
    maCopyLog,
    maSaveLog,
    // Run panel and window
    maCreateZIPFiles,
    maStop,
    maClose,
    maActionCount
};

// Where an action's keys work: only while the page's list has the focus, or anywhere
// in the window.
enum class TActionScope { View, Window };

class TMainActions
{
  public:
    // Makes every action as a child of Owner.
    explicit TMainActions(QObject *Owner);

    QAction *operator[](TMainAction Action) const { return FActions[Action]; }
    TActionScope Scope(TMainAction Action) const;

    // Adds the actions to Widget, so that their keys work there (TActionScope::View actions only
    // while Widget or its children have the focus).
    void AddTo(QWidget *Widget, const QList<TMainAction> &Actions) const;
    // A pop-up menu of the actions in order; maActionCount stands for a separator.
    QMenu *MakeMenu(QWidget *Parent, const QList<TMainAction> &Actions) const;

  private:
    std::array<QAction *, maActionCount> FActions{};
};

// A push button that shows the action's caption (mnemonic included), follows its
// enabled state and triggers it when clicked. Its accessible name is the caption
// without the mnemonic marker.
QPushButton *MakeActionButton(QAction *Action, QWidget *Parent);

// A caption without its mnemonic marker ("&Add..." gives "Add...").
QString PlainCaption(const QString &Caption);
