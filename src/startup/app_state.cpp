#include "startup/app_state.h"

#include "records/register_file.h"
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
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <thread>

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

TWindowKeys ReadWindowKeys(const TStateKeys &Keys)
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

struct TStateBase {
    TZIPProjectList Projects;
    TWindowKeys Window;
    TOutZIPFileList ZIPFiles;
    TRegisterFile Register;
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

TAppState::TAppState() : FSaved(std::make_unique<TStateBase>())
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
    FSaveRefusal = QStringLiteral("The settings are not saved: they were not loaded whole");
    // The register is read on a second thread while this one reads the settings file:
    // both are large after a year of schedules, and the machine has cores to spare.
    TOutZIPFileList Register;
    Register.SetToday(ZIPFiles.Today());
    std::exception_ptr RegisterError;
    std::thread Reader([&] {
        try {
            LoadRegisterFile(ZIPListFile, Register);
            CopyRegister(Register, FSaved->ZIPFiles);
        } catch (...) {
            RegisterError = std::current_exception();
        }
    });
    try {
        try {
            LoadSettingsFile(SettingsFile);
        } catch (...) {
            Reader.join();
            throw;
        }
        Reader.join();
        if (RegisterError)
            std::rethrow_exception(RegisterError);
    } catch (const EFileError &E) {
        FSaveRefusal = QStringLiteral("The settings are not saved, since loading them failed: %1")
                           .arg(E.Message());
        throw;
    }
    FSaveRefusal.clear();
    ZIPFiles.Swap(Register);
    CopyProjects(Projects, FSaved->Projects);
    FSaved->Window = StoredWindowKeys(*this);
}

bool TAppState::LoadSettingsFile(const QString &FileName)
{
    return LoadStateFile(FileName, ProjectSchema(ProjectsPrefix), [&](const TStateKeys &Keys) {
        CheckProjectCounts(Keys, FileName);
        Projects.LoadFromKeys(Keys);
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

void TAppState::LoadRegisterFile(const QString &FileName, TOutZIPFileList &Register)
{
    const auto Read = [&] {
        std::function<void(const TStateKeys &)> Load;
        if (!AppendOnlyRegister)
            Load = [&](const TStateKeys &Keys) { Register.LoadFromKeys(Keys); };
        FSaved->Register.Read(FileName, ZIPListPrefix, Load);
    };
    try {
        Read();
    } catch (const EFileError &) {
        // Another process may be appending right now: what looked damaged may be its
        // unfinished tail. Read again once that append is done, under the lock; when
        // the lock cannot be had, the first verdict stands.
        const std::exception_ptr First = std::current_exception();
        std::optional<TStateFileLock> Lock;
        try {
            RefuseSpecialFile(FileName);
            Lock.emplace(FileName);
        } catch (const EFileError &) {
            std::rethrow_exception(First);
        }
        Read();
    }
}

void TAppState::LoadSettings()
{
    const QString SettingsFile = SettingsFileName(true);
    LoadSettings(SettingsFile, ZIPListFileName());
}

// ---------------------------------------------------------------- saving

namespace
{

bool SameEntry(const TOutZIPFile &A, const TOutZIPFile &B)
{
    return A.ProjectName() == B.ProjectName() && A.Version() == B.Version() &&
           A.FileName() == B.FileName() && A.ZIPFolder() == B.ZIPFolder() &&
           A.FileDate() == B.FileDate() && A.Checked() == B.Checked();
}

// Mine holds Base's entries unchanged in their places, maybe followed by new ones, under
// the same filter: what changed can be appended to the file.
bool OnlyAdded(const TOutZIPFileList &Base, const TOutZIPFileList &Mine)
{
    if (Mine.Count() < Base.Count() || Mine.DateFilter() != Base.DateFilter())
        return false;
    for (int I = 0; I < Base.Count(); ++I)
        if (!SameEntry(*Base.GetZIPFile(I), *Mine.GetZIPFile(I)))
            return false;
    return true;
}

} // namespace

struct TStateSave::TData {
    QString SettingsFile, ZIPListFile;
    TStateBase *Saved = nullptr;
    TZIPProjectList Projects; // this state's, when the save was prepared
    TWindowKeys Window;
    // The register entries this state added (OnlyAdded), or all of its entries.
    bool OnlyAdded = true;
    TOutZIPFileList Register;
    bool SettingsWritten = false;
    bool RegisterWritten = false;
};

TStateSave::TStateSave() : D(std::make_unique<TData>()) {}
TStateSave::~TStateSave() = default;

void TStateSave::Run()
{
    SaveSettingsFile(*D);
    SaveRegisterFile(*D);
}

void TStateSave::SaveSettingsFile(TData &D)
{
    const QString &SettingsFile = D.SettingsFile;
    const TStateBase *Saved = D.Saved;
    const TWindowKeys &Window = D.Window;
    RefuseSpecialFile(SettingsFile); // before a lock file is made beside a device
    const TStateFileLock Lock(SettingsFile);
    // What the file holds now, read as LoadSettings reads it.
    TAppState Theirs;
    TZIPProjectList Merged;
    TWindowKeys Merging;
    if (Theirs.LoadSettingsFile(SettingsFile)) {
        MergeProjects(Saved->Projects, D.Projects, Theirs.Projects, Merged);
        Merging = StoredWindowKeys(Theirs);
        for (size_t I = 0; I < Merging.size(); ++I)
            if (Window[I] != Saved->Window[I])
                Merging[I] = Window[I];
    } else {
        CopyProjects(D.Projects, Merged);
        Merging = Window;
    }
    SaveStateFile(SettingsFile, true, [&](TKeySink &Sink) {
        Merged.SaveToKeys(Sink, ProjectsPrefix);
        PutWindowKeys(Sink, Merging);
    });
    D.SettingsWritten = true;
}

void TStateSave::SaveRegisterFile(TData &D)
{
    const QString &ZIPListFile = D.ZIPListFile;
    TStateBase *Saved = D.Saved;
    const TOutZIPFileList &Register = D.Register;
    RefuseSpecialFile(ZIPListFile);
    const TStateFileLock Lock(ZIPListFile);
    TOutZIPFileList &Base = Saved->ZIPFiles;
    if (D.OnlyAdded && Saved->Register.Append(ZIPListFile, ZIPListPrefix, Register, 0)) {
        D.RegisterWritten = true;
        return;
    }
    TOutZIPFileList Mine;
    const TOutZIPFileList *All = &Register;
    if (D.OnlyAdded) { // the file is gone: it is written from the base and what was added
        CopyRegister(Base, Mine);
        for (int I = 0; I < Register.Count(); ++I)
            Mine.AddFile(std::make_unique<TOutZIPFile>(*Register.GetZIPFile(I)));
        All = &Mine;
    }
    TOutZIPFileList Theirs, Merged;
    Theirs.SetToday(All->Today());
    if (Theirs.LoadFromFile(ZIPListFile, ZIPListPrefix))
        MergeRegister(Base, *All, Theirs, Merged);
    else
        CopyRegister(*All, Merged);
    Saved->Register.Forget();
    Merged.SaveToFile(ZIPListFile, ZIPListPrefix);
    D.RegisterWritten = true;
}

std::unique_ptr<TStateSave> TAppState::PrepareSave(const QString &SettingsFile,
                                                   const QString &ZIPListFile)
{
    if (!FSaveRefusal.isEmpty())
        throw EFileError(FSaveRefusal);
    if (SecretStore::KeyFile().isEmpty())
        UseUserKey(SettingsFile);
    auto Save = std::unique_ptr<TStateSave>(new TStateSave);
    TStateSave::TData &D = *Save->D;
    D.SettingsFile = SettingsFile;
    D.ZIPListFile = ZIPListFile;
    D.Saved = FSaved.get();
    CopyProjects(Projects, D.Projects);
    D.Window = StoredWindowKeys(*this);
    D.OnlyAdded = OnlyAdded(FSaved->ZIPFiles, ZIPFiles);
    if (D.OnlyAdded) {
        D.Register.SetToday(ZIPFiles.Today());
        D.Register.SetDateFilter(ZIPFiles.DateFilter());
        for (int I = FSaved->ZIPFiles.Count(); I < ZIPFiles.Count(); ++I)
            D.Register.AddFile(std::make_unique<TOutZIPFile>(*ZIPFiles.GetZIPFile(I)));
    } else {
        CopyRegister(ZIPFiles, D.Register);
    }
    return Save;
}

std::unique_ptr<TStateSave> TAppState::PrepareSave()
{
    const QString SettingsFile = SettingsFileName(false);
    return PrepareSave(SettingsFile, ZIPListFileName());
}

void TAppState::FinishSave(TStateSave &Save)
{
    TStateSave::TData &D = *Save.D;
    if (D.SettingsWritten) {
        FSaved->Projects.Swap(D.Projects);
        FSaved->Window = D.Window;
        D.SettingsWritten = false;
    }
    if (D.RegisterWritten) {
        if (D.OnlyAdded)
            for (int I = 0; I < D.Register.Count(); ++I)
                FSaved->ZIPFiles.AddFile(std::make_unique<TOutZIPFile>(*D.Register.GetZIPFile(I)));
        else
            FSaved->ZIPFiles.Swap(D.Register);
        D.RegisterWritten = false;
    }
}

void TAppState::SaveSettings(const QString &SettingsFile, const QString &ZIPListFile)
{
    const std::unique_ptr<TStateSave> Save = PrepareSave(SettingsFile, ZIPListFile);
    try {
        Save->Run();
    } catch (...) {
        FinishSave(*Save);
        throw;
    }
    FinishSave(*Save);
}

void TAppState::SaveSettings()
{
    const QString SettingsFile = SettingsFileName(false);
    SaveSettings(SettingsFile, ZIPListFileName());
}

TAppState::TMergedIn TAppState::MergeSaved(const QString &SettingsFile, const QString &ZIPListFile)
{
    TMergedIn Done;
    if (!FSaveRefusal.isEmpty())
        return Done;
    TAppState Theirs;
    bool HaveSettings = false;
    if (QFileInfo::exists(SettingsFile)) {
        RefuseSpecialFile(SettingsFile);
        const TStateFileLock Lock(SettingsFile);
        HaveSettings = Theirs.LoadSettingsFile(SettingsFile);
    }
    TOutZIPFileList TheirFiles;
    TheirFiles.SetToday(ZIPFiles.Today());
    bool HaveRegister = false;
    if (QFileInfo::exists(ZIPListFile)) {
        RefuseSpecialFile(ZIPListFile);
        const TStateFileLock Lock(ZIPListFile);
        HaveRegister = TheirFiles.LoadFromFile(ZIPListFile, ZIPListPrefix);
    }
    // Both files are read before anything changes, so a failure leaves the state whole.
    if (HaveSettings) {
        Done.Projects = MergeProjectsIn(Theirs.Projects);
        Done.Window = MergeWindowIn(Theirs);
    }
    if (HaveRegister)
        Done.Register = MergeRegisterIn(TheirFiles);
    return Done;
}

TAppState::TMergedIn TAppState::MergeSaved()
{
    return MergeSaved(SettingsFileName(false), ZIPListFileName());
}

bool TAppState::MergeProjectsIn(const TZIPProjectList &Theirs)
{
    TZIPProjectList Merged;
    std::vector<TMergeOrigin> Origins;
    MergeProjects(FSaved->Projects, Projects, Theirs, Merged, &Origins);

    // What the file holds becomes the base of the next save, told apart from the live
    // projects by their identities, so that only this state's own unsaved changes
    // remain changes: the identity of the live project each project of Theirs became.
    std::vector<quint64> TheirsIdentity(size_t(Theirs.Count()), 0);

    bool Changed = false;
    QSet<quint64> Kept;
    for (const TMergeOrigin &Origin : Origins)
        Kept.insert(Origin.MineIdentity);
    for (int I = Projects.Count() - 1; I >= 0; --I)
        if (!Kept.contains(Projects.GetProject(I)->Identity())) {
            Projects.RemoveProject(Projects.GetProject(I));
            Changed = true;
        }
    std::vector<TZIPProject *> Order;
    for (size_t I = 0; I < Origins.size(); ++I) {
        const TZIPProject &Result = *Merged.GetProject(int(I));
        TZIPProject *Live = Projects.FindProjectByIdentity(Origins[I].MineIdentity);
        if (!Live) {
            Live = Projects.GetProject(Projects.AddProject(std::make_unique<TZIPProject>(Result)));
            Changed = true;
        } else if (auto Edited = std::make_unique<TZIPProject>(*Live);
                   Edited->ApplyEdits(*Live, Result)) {
            const bool Visible = Live->Visible();
            Projects.ReplaceProject(Live, Edited);
            Live = Projects.FindProjectByIdentity(Origins[I].MineIdentity);
            if (Live->Visible() != Visible)
                Projects.SetProjectVisibility(Live, Visible);
            Changed = true;
        }
        if (Origins[I].TheirsIndex >= 0)
            TheirsIdentity[size_t(Origins[I].TheirsIndex)] = Live->Identity();
        Order.push_back(Live);
    }
    for (size_t I = 0; I < Order.size(); ++I)
        if (Projects.GetProject(int(I)) != Order[I]) {
            Projects.MoveProject(Order[I], Projects.GetProject(int(I)));
            Changed = true;
        }

    FSaved->Projects.Clear();
    for (int I = 0; I < Theirs.Count(); ++I) {
        const TZIPProject *T = Theirs.GetProject(I);
        const TZIPProject *Live = Projects.FindProjectByIdentity(TheirsIdentity[size_t(I)]);
        auto Base = std::make_unique<TZIPProject>(Live ? *Live : *T);
        if (Live)
            Base->ApplyEdits(*Live, *T);
        FSaved->Projects.AddProject(std::move(Base));
    }
    if (Changed)
        RebuildGroups();
    return Changed;
}

bool TAppState::MergeWindowIn(const TAppState &Theirs)
{
    const TWindowKeys Mine = StoredWindowKeys(*this);
    const TWindowKeys Stored = StoredWindowKeys(Theirs);
    bool Changed = false;
    // The group filter is the view this window shows; it stays this state's.
    for (size_t I = wkOutDir; I < wkCount; ++I) {
        if (Mine[I] != FSaved->Window[I] || Stored[I] == Mine[I])
            continue;
        Changed = true;
        switch (I) {
        case wkOutDir:
            OutDir = Theirs.OutDir;
            break;
        case wkExportPeriod:
            ExportPeriod = Theirs.ExportPeriod;
            break;
        case wkHTime:
            HTime = Theirs.HTime;
            break;
        case wkMTime:
            MTime = Theirs.MTime;
            break;
        case wkMinutes:
            Minutes = Theirs.Minutes;
            break;
        }
    }
    FSaved->Window = Stored;
    return Changed;
}

bool TAppState::MergeRegisterIn(const TOutZIPFileList &Theirs)
{
    TOutZIPFileList Merged;
    MergeRegister(FSaved->ZIPFiles, ZIPFiles, Theirs, Merged);
    bool Changed = false;
    // Entries are told apart by their text; equal ones by their count.
    const auto Key = [](const TOutZIPFile &E) {
        return QStringList{E.ProjectName(), E.Version(), E.FileName(), E.ZIPFolder(), E.FileDate()}
            .join(QChar(0x1F));
    };
    QHash<QString, QList<const TOutZIPFile *>> Wanted;
    for (int I = 0; I < Merged.Count(); ++I)
        Wanted[Key(*Merged.GetZIPFile(I))].append(Merged.GetZIPFile(I));
    for (int I = ZIPFiles.Count() - 1; I >= 0; --I) {
        TOutZIPFile *Live = ZIPFiles.GetZIPFile(I);
        auto &Same = Wanted[Key(*Live)];
        if (Same.isEmpty()) {
            ZIPFiles.RemoveFile(Live);
            Changed = true;
            continue;
        }
        if (Same.last()->Checked() != Live->Checked()) {
            ZIPFiles.SetFileChecked(Live, Same.last()->Checked());
            Changed = true;
        }
        Same.removeLast();
    }
    for (int I = 0; I < Merged.Count(); ++I) {
        const TOutZIPFile *Entry = Merged.GetZIPFile(I);
        auto &Left = Wanted[Key(*Entry)];
        if (Left.removeOne(Entry)) {
            ZIPFiles.AddFile(std::make_unique<TOutZIPFile>(*Entry));
            Changed = true;
        }
    }
    if (Merged.DateFilter() != ZIPFiles.DateFilter()) {
        ZIPFiles.SetDateFilter(Merged.DateFilter());
        Changed = true;
    }
    CopyRegister(Theirs, FSaved->ZIPFiles);
    return Changed;
}
