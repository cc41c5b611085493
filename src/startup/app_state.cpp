#include "startup/app_state.h"

#include "records/state_keys.h"
#include "records/state_merge.h"
#include "settings/file_error.h"
#include "settings/hashed_string_list.h"
#include "settings/save_file.h"
#include "settings/secret_store.h"
#include "settings/state_lock.h"
#include "startup/app_folder.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

namespace
{

const QString ProjectsPrefix = QStringLiteral("ZIPProjects");
const QString ZIPListPrefix = QStringLiteral("ZIPList");
const QString GroupFilterKey = QStringLiteral("GroupFilter");
const QString OutDirKey = QStringLiteral("OutDir");
const QString ExportPeriodKey = QStringLiteral("ExportPeriod");
const QString HTimeKey = QStringLiteral("HTime");
const QString MTimeKey = QStringLiteral("MTime");
const QString MinutesKey = QStringLiteral("Minutes");

// The window keys in the order they are written; a missing line is nullopt.
enum { wkGroupFilter, wkOutDir, wkExportPeriod, wkHTime, wkMTime, wkMinutes, wkCount };
const std::array<QString, wkCount> WindowKeyNames = {GroupFilterKey, OutDirKey, ExportPeriodKey,
                                                     HTimeKey,       MTimeKey,  MinutesKey};
using TWindowKeys = std::array<std::optional<QString>, wkCount>;

TWindowKeys ReadWindowKeys(const TKeyIndex &Keys)
{
    TWindowKeys Window;
    for (size_t I = 0; I < WindowKeyNames.size(); ++I)
        if (Keys.Contains(WindowKeyNames[I]))
            Window[I] = Keys.Value(WindowKeyNames[I]);
    return Window;
}

// An edit keeps its text unless the file has a line for it (an empty value included).
void LoadEdit(const std::optional<QString> &Stored, QString &Field)
{
    if (Stored)
        Field = *Stored;
}

// The key is the user's, not the settings file's: it lies in the per-user data folder
// ($XDG_DATA_HOME/Bundlewick), never beside the settings or in the application folder,
// so that protected passwords never travel with their key and saving one never makes
// the application folder (a later first start still finds it new and seeds it). A key
// that an earlier version kept in the application folder is still read. Without a
// home, the folder of the settings file serves. Nothing is made here: the folder
// appears when a key is first written.
void UseUserKey(const QString &SettingsFile)
{
    const QString Data = UserDataFolder();
    const QString Config = UserConfigFolder();
    const QString Folder = Data.isEmpty() ? QFileInfo(SettingsFile).absolutePath()
                                          : Data + QLatin1Char('/') + AppFolderName;
    const QString Earlier =
        Config.isEmpty() ? QString()
                         : Config + QLatin1Char('/') + AppFolderName + QStringLiteral("/bw.key");
    SecretStore::SetKeyFile(Folder + QStringLiteral("/bw.key"), Earlier);
}

// Writes the keys in their order; an empty value writes no line.
void PutWindowKeys(TKeySink &Sink, const TWindowKeys &Window)
{
    for (size_t I = 0; I < WindowKeyNames.size(); ++I)
        Sink.Put(WindowKeyNames[I], Window[I].value_or(QString()));
}

} // namespace

struct TAppState::TSaved {
    TZIPProjectList Projects;
    TWindowKeys Window;
    TOutZIPFileList ZIPFiles;
};

namespace
{

// The window keys as SaveSettings writes them.
TWindowKeys StoredWindowKeys(const TAppState &State)
{
    TWindowKeys Window;
    Window[wkGroupFilter] = State.GroupFilter == AllProjectsItem ? QString() : State.GroupFilter;
    Window[wkOutDir] = State.OutDir;
    Window[wkExportPeriod] = ExportPeriodCaption(State.ExportPeriod);
    Window[wkHTime] = State.HTime;
    Window[wkMTime] = State.MTime;
    Window[wkMinutes] = State.Minutes;
    return Window;
}

} // namespace

TAppState::TAppState() : FSaved(std::make_unique<TSaved>())
{
    RebuildGroups();
    FSaved->Window = StoredWindowKeys(*this);
}

TAppState::~TAppState() = default;

void TAppState::Reset()
{
    Projects.Clear();
    ZIPFiles.Clear();
    ZIPFiles.SetDateFilter(dfNone);
    GroupFilter = AllProjectsItem;
    OutDir.clear();
    ExportPeriod = TExportPeriod::Now;
    HTime = QStringLiteral("00");
    MTime = QStringLiteral("00");
    Minutes = QStringLiteral("10");
    RebuildGroups();
}

void TAppState::RebuildGroups()
{
    QStringList Names;
    Projects.FillListOfGroups(Names, Qt::CaseInsensitive);
    // Sorted as people read them: by the locale, letter case ignored.
    QCollator Collator;
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(Names.begin(), Names.end(), [&](const QString &A, const QString &B) {
        return Collator.compare(A, B) < 0;
    });
    Names.prepend(AllProjectsItem);
    Groups = Names;

    const auto It = std::find_if(Groups.begin(), Groups.end(), [&](const QString &Item) {
        return Item.compare(GroupFilter, Qt::CaseInsensitive) == 0;
    });
    GroupFilter = It != Groups.end() ? *It : AllProjectsItem;
}

void TAppState::LoadSettings(const QString &SettingsFile, const QString &ZIPListFile)
{
    Reset();
    UseUserKey(SettingsFile);
    try {
        FSaveRefusal = QStringLiteral("The settings are not saved: they were not loaded whole");
        LoadSettingsFile(SettingsFile);
        ZIPFiles.LoadFromFile(ZIPListFile, ZIPListPrefix);
    } catch (const EFileError &E) {
        FSaveRefusal = QStringLiteral("The settings are not saved, since loading them failed: %1")
                           .arg(E.Message());
        throw;
    }
    FSaveRefusal.clear();
    CopyProjects(Projects, FSaved->Projects);
    FSaved->Window = StoredWindowKeys(*this);
    CopyRegister(ZIPFiles, FSaved->ZIPFiles);
}

bool TAppState::LoadSettingsFile(const QString &FileName)
{
    return LoadStateFile(FileName, [&](const TKeyIndex &Keys) {
        CheckProjectCounts(Keys, FileName, ProjectsPrefix);
        Projects.LoadFromKeys(Keys, ProjectsPrefix);
        const TWindowKeys Window = ReadWindowKeys(Keys);
        GroupFilter = Window[wkGroupFilter].value_or(QString());
        RebuildGroups();
        OutDir = Window[wkOutDir].value_or(QString());
        if (const auto Period = ExportPeriodOf(Window[wkExportPeriod].value_or(QString())))
            ExportPeriod = *Period;
        LoadEdit(Window[wkHTime], HTime);
        LoadEdit(Window[wkMTime], MTime);
        LoadEdit(Window[wkMinutes], Minutes);
    });
}

void TAppState::LoadSettings()
{
    const QString SettingsFile = SettingsFileName(true);
    LoadSettings(SettingsFile, ZIPListFileName());
}

void TAppState::SaveSettings(const QString &SettingsFile, const QString &ZIPListFile)
{
    if (!FSaveRefusal.isEmpty())
        throw EFileError(FSaveRefusal);
    if (SecretStore::KeyFile().isEmpty())
        UseUserKey(SettingsFile);
    SaveSettingsFile(SettingsFile);
    SaveRegisterFile(ZIPListFile);
}

void TAppState::SaveSettingsFile(const QString &FileName)
{
    const TWindowKeys Mine = StoredWindowKeys(*this);
    RefuseSpecialFile(FileName); // before a lock file is made beside a device
    const TStateFileLock Lock(FileName);
    // What the file holds now, read as LoadSettings reads it.
    TAppState Theirs;
    TZIPProjectList Merged;
    TWindowKeys Window;
    if (Theirs.LoadSettingsFile(FileName)) {
        MergeProjects(FSaved->Projects, Projects, Theirs.Projects, Merged);
        Window = StoredWindowKeys(Theirs);
        for (size_t I = 0; I < Window.size(); ++I)
            if (Mine[I] != FSaved->Window[I])
                Window[I] = Mine[I];
    } else {
        CopyProjects(Projects, Merged);
        Window = Mine;
    }
    SaveStateFile(FileName, true, [&](TKeySink &Sink) {
        Merged.SaveToKeys(Sink, ProjectsPrefix);
        PutWindowKeys(Sink, Window);
    });
    CopyProjects(Projects, FSaved->Projects);
    FSaved->Window = Mine;
}

void TAppState::SaveRegisterFile(const QString &FileName)
{
    RefuseSpecialFile(FileName);
    const TStateFileLock Lock(FileName);
    TOutZIPFileList Theirs, Merged;
    Theirs.SetToday(ZIPFiles.Today());
    if (Theirs.LoadFromFile(FileName, ZIPListPrefix))
        MergeRegister(FSaved->ZIPFiles, ZIPFiles, Theirs, Merged);
    else
        CopyRegister(ZIPFiles, Merged);
    Merged.SaveToFile(FileName, ZIPListPrefix);
    CopyRegister(ZIPFiles, FSaved->ZIPFiles);
}

void TAppState::SaveSettings()
{
    const QString SettingsFile = SettingsFileName(false);
    SaveSettings(SettingsFile, ZIPListFileName());
}

QString TAppState::SettleVersion(const QString &SettingsFile, quint64 Identity,
                                 const std::function<QString(const QString &Stored)> &Step)
{
    if (!FSaveRefusal.isEmpty())
        throw EFileError(FSaveRefusal);
    if (SecretStore::KeyFile().isEmpty())
        UseUserKey(SettingsFile);
    RefuseSpecialFile(SettingsFile);
    // Its own lock, held from reading the version to saving the next one; the save takes
    // the settings file's lock as every save does. A process that saves without settling
    // writes no version it did not change (the merge), so this lock is enough.
    const TStateFileLock Settling(SettingsFile + QStringLiteral(".version"));
    const TZIPProject *Listed = Projects.FindProjectByIdentity(Identity);
    QString Stored = Listed->Version();
    TAppState Theirs;
    if (Theirs.LoadSettingsFile(SettingsFile))
        if (const TZIPProject *Saved = Theirs.Projects.FindProject(Listed->ProjectName()))
            Stored = Saved->Version();
    const QString Settled = Step(Stored);
    Projects.ApplyVersion(Identity, Settled);
    SaveSettingsFile(SettingsFile);
    return Settled;
}
