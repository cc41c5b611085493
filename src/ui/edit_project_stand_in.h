// A minimal project editor that stands in for the full one until it is wired in: the
// name, group, source folder with one pattern, output folder and archive name.
//
// Thread: the GUI thread only.
#pragma once

#include "ui/bw_form.h"

#include <QDialog>

class QLineEdit;
class TZIPProject;

class TEditProjectStandIn : public QDialog, public TBWForm
{
  public:
    explicit TEditProjectStandIn(QWidget *Parent = nullptr);

    bool AddProject(TZIPProject &Project, const QString &OutDir, const QString &GroupName);
    bool EditProject(TZIPProject &Project, const QString &OutDir, bool NewProject);

  private:
    QLineEdit *AddField(const QString &Caption, const QString &Name);
    void Accept();

    QLineEdit *FName, *FGroup, *FSourceFolder, *FPattern, *FOutputFolder, *FZIPFileName;
};
