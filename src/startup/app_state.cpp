#include "startup/app_state.h"

#include "records/state_keys.h"
#include "settings/hashed_string_list.h"
#include "settings/secret_store.h"
#include "startup/app_folder.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

bool IsExportPeriod(const QString &Value)
{
    return Value == ExportPeriodEveryDay || Value == ExportPeriodEvery || Value == ExportPeriodNow;
}

// An edit keeps its text unless the file has a line for it (an empty value included).
void LoadEdit(const TKeyIndex &Keys, const QString &Key, QString &Field)
{
    if (Keys.Contains(Key))
        Field = Keys.Value(Key);
}

// The key is the user's, not the settings file's: it stays in the per-user application
// folder even when the settings lie in a shared or copied folder, so that the protected
// passwords never travel together with their key. Without a per-user folder (no home),
// the folder of the settings file serves. Nothing is made here: the folder appears when
// a key is first written, so that a later first start still finds it new and seeds it.
void UseUserKey(const QString &SettingsFile)
{
    const QString config = UserConfigFolder();
    const QString folder = config.isEmpty() ? QFileInfo(SettingsFile).absolutePath()
                                            : config + QLatin1Char('/') + AppFolderName;
    SecretStore::SetKeyFile(folder + QStringLiteral("/bw.key"));
}

} // namespace

void TAppState::Reset()
{
    Projects.Clear();
    ZIPFiles.Clear();
    ZIPFiles.SetDateFilter(dfNone);
    GroupFilter = AllProjectsItem;
    OutDir.clear();
    ExportPeriod = ExportPeriodNow;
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

    TVHashedStringList List(256);
    if (ReadStateFile(List, SettingsFile)) {
        const TKeyIndex Keys(List);
        Projects.LoadFromKeys(Keys, ProjectsPrefix);
        GroupFilter = Keys.Value(GroupFilterKey);
        RebuildGroups();
        OutDir = Keys.Value(OutDirKey);
        const QString Period = Keys.Value(ExportPeriodKey);
        if (IsExportPeriod(Period))
            ExportPeriod = Period;
        LoadEdit(Keys, HTimeKey, HTime);
        LoadEdit(Keys, MTimeKey, MTime);
        LoadEdit(Keys, MinutesKey, Minutes);
    }
    ZIPFiles.LoadFromFile(ZIPListFile, ZIPListPrefix);
}

void TAppState::LoadSettings()
{
    const QString SettingsFile = SettingsFileName(true);
    LoadSettings(SettingsFile, ZIPListFileName());
}

void TAppState::SaveSettings(const QString &SettingsFile, const QString &ZIPListFile)
{
    if (SecretStore::KeyFile().isEmpty())
        UseUserKey(SettingsFile);

    // A new list in which every key is written once.
    TVHashedStringList List(256);
    TKeySink Sink(List, true);
    Projects.SaveToKeys(Sink, ProjectsPrefix);
    Sink.Put(GroupFilterKey, GroupFilter == AllProjectsItem ? QString() : GroupFilter);
    Sink.Put(OutDirKey, OutDir);
    if (IsExportPeriod(ExportPeriod))
        Sink.Put(ExportPeriodKey, ExportPeriod);
    Sink.Put(HTimeKey, HTime);
    Sink.Put(MTimeKey, MTime);
    Sink.Put(MinutesKey, Minutes);
    List.SaveToFile(SettingsFile, true);

    ZIPFiles.SaveToFile(ZIPListFile, ZIPListPrefix);
}

void TAppState::SaveSettings()
{
    const QString SettingsFile = SettingsFileName(false);
    SaveSettings(SettingsFile, ZIPListFileName());
}
