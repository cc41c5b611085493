#include "startup/app_state.h"

#include "records/state_keys.h"
#include "settings/hashed_string_list.h"
#include "settings/secret_store.h"
#include "startup/app_folder.h"

#include <QFileInfo>

#include <algorithm>

namespace {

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
void LoadEdit(TVHashedStringList &List, const QString &Key, QString &Field)
{
    if (List.IndexOfName(Key) >= 0)
        Field = List.GetValue(Key);
}

void UseKeyBeside(const QString &SettingsFile)
{
    SecretStore::SetKeyFile(QFileInfo(SettingsFile).absolutePath() + QStringLiteral("/bw.key"));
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
    std::stable_sort(Names.begin(), Names.end(), [](const QString &A, const QString &B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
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
    UseKeyBeside(SettingsFile);

    TVHashedStringList List(256);
    if (ReadStateFile(List, SettingsFile)) {
        Projects.LoadFromList(List, ProjectsPrefix);
        GroupFilter = List.GetValue(GroupFilterKey);
        RebuildGroups();
        OutDir = List.GetValue(OutDirKey);
        const QString Period = List.GetValue(ExportPeriodKey);
        if (IsExportPeriod(Period))
            ExportPeriod = Period;
        LoadEdit(List, HTimeKey, HTime);
        LoadEdit(List, MTimeKey, MTime);
        LoadEdit(List, MinutesKey, Minutes);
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
        UseKeyBeside(SettingsFile);

    TVHashedStringList List(256);
    Projects.SaveToList(List, ProjectsPrefix);
    List.SetValue(GroupFilterKey, GroupFilter == AllProjectsItem ? QString() : GroupFilter);
    List.SetValue(OutDirKey, OutDir);
    if (IsExportPeriod(ExportPeriod))
        List.SetValue(ExportPeriodKey, ExportPeriod);
    List.SetValue(HTimeKey, HTime);
    List.SetValue(MTimeKey, MTime);
    List.SetValue(MinutesKey, Minutes);
    List.SaveToFile(SettingsFile, true);

    ZIPFiles.SaveToFile(ZIPListFile, ZIPListPrefix);
}

void TAppState::SaveSettings()
{
    const QString SettingsFile = SettingsFileName(false);
    SaveSettings(SettingsFile, ZIPListFileName());
}
