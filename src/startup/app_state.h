// The state the program keeps between sessions, without any window: the projects, the
// register of created archives, and the main window's saved fields (group filter,
// output folder, schedule). The windows bind their controls to this model; the
// headless runner uses it as it is. One LoadSettings / SaveSettings pair reads and
// writes both state files.
//
// Keys of the settings file, in the order they are written: the projects under
// "ZIPProjects", then "GroupFilter", "OutDir", "ExportPeriod", "HTime", "MTime",
// "Minutes". The register file holds the keys under "ZIPList".
//
// Thread: the owner's (the window thread, or the headless runner's main thread).
#pragma once

#include "records/out_zip_file.h"
#include "records/zip_project.h"

#include <QString>
#include <QStringList>

// The first item of the group list: no group filter.
inline const QString AllProjectsItem = QStringLiteral("<All projects>");

// The schedule options; their captions are the stored values of "ExportPeriod".
inline const QString ExportPeriodEveryDay = QStringLiteral("Every day");
inline const QString ExportPeriodEvery = QStringLiteral("Every");
inline const QString ExportPeriodNow = QStringLiteral("Now");

class TAppState
{
  public:
    TAppState() { RebuildGroups(); }
    TAppState(const TAppState &) = delete;
    TAppState &operator=(const TAppState &) = delete;

    // The group shown by the Projects page: an item of Groups; AllProjectsItem for
    // every project.
    QString GroupFilter = AllProjectsItem;
    // AllProjectsItem, then the projects' group names sorted without regard to case,
    // each once in the form met first in stored order.
    QStringList Groups;
    QString OutDir;
    // One of the three captions above.
    QString ExportPeriod = ExportPeriodNow;
    // The hour, minute and interval texts as typed; the run turns them into numbers.
    QString HTime = QStringLiteral("00");
    QString MTime = QStringLiteral("00");
    QString Minutes = QStringLiteral("10");

    TZIPProjectList Projects;
    TOutZIPFileList ZIPFiles;

    // Back to the values of a first start: no projects, an empty register, the
    // fields as above.
    void Reset();
    // Rebuilds Groups from the projects and settles GroupFilter on the item equal to
    // it without regard to case, or on AllProjectsItem when there is none. Projects
    // are not filtered again: each keeps its visibility.
    void RebuildGroups();

    // Replaces the whole state with the one stored in the two files. A missing file
    // is not an error (its part keeps the first-start values); content that does not
    // fit is ignored key by key. Throws EFileError naming the file when a file exists
    // but cannot be read, rather than start from nothing and wipe it at the next save;
    // the state is then incomplete and must not be saved over the files.
    // The key of protected passwords is "bw.key" in the per-user application folder
    // ($XDG_CONFIG_HOME/Bundlewick, made when missing), whatever folder the settings
    // file lies in.
    void LoadSettings(const QString &SettingsFile, const QString &ZIPListFile);
    // The files that start-up located: SettingsFileName(true) (which may create and
    // seed the application folder) and ZIPListFileName().
    void LoadSettings();

    // Writes the settings file (mode 0600), then the register, each replaced
    // atomically. Throws EFileError naming the file when a write fails; the old file
    // then stays whole, and when the settings file failed the register is not
    // written.
    void SaveSettings(const QString &SettingsFile, const QString &ZIPListFile);
    // SettingsFileName(false) and ZIPListFileName().
    void SaveSettings();
};
