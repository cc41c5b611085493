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
    TRegisterSnapshot ZIPFiles;
    TRegisterFile Register;
    // The stamps of the files when what they held was last taken in (loaded, merged,
    // or written by a save that found them as they were taken in); none: unknown.
    std::optional<TFileStamp> SettingsStamp, RegisterStamp;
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
    // A stamp taken before a file is read: a change while it is read makes the next
    // MergeSaved read it again.
    FSaved->SettingsStamp.reset();
    FSaved->RegisterStamp.reset();
    TFileStamp RegisterStamp;
    std::thread Reader([&] {
        try {
            RegisterStamp = FileStampOf(ZIPListFile);
            LoadRegisterFile(ZIPListFile, Register);
            FSaved->ZIPFiles.SetToday(Register.Today());
            FSaved->ZIPFiles.Assign(Register);
        } catch (...) {
            RegisterError = std::current_exception();
        }
    });
    const TFileStamp SettingsStamp = FileStampOf(SettingsFile);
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
    FSaved->SettingsStamp = SettingsStamp;
    if (!AppendOnlyRegister)
        FSaved->RegisterStamp = RegisterStamp;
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
bool OnlyAdded(const TRegisterSnapshot &Base, const TOutZIPFileList &Mine)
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
    // The stamps as this state knew them, and after the save: known when the save
    // found the file as it was known (what it wrote is then what this state holds).
    std::optional<TFileStamp> SettingsKnown, RegisterKnown;
    std::optional<TFileStamp> SettingsAfter, RegisterAfter;
};

namespace
{

// The stamp a file has after a save that found it with stamp Before.
std::optional<TFileStamp> StampAfterSave(const QString &FileName, const TFileStamp &Before,
                                         const std::optional<TFileStamp> &Known)
{
    if (Known && Before == *Known)
        return FileStampOf(FileName);
    return std::nullopt;
}

} // namespace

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
    const TFileStamp Before = FileStampOf(SettingsFile);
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
    D.SettingsAfter = StampAfterSave(SettingsFile, Before, D.SettingsKnown);
    D.SettingsWritten = true;
}

void TStateSave::SaveRegisterFile(TData &D)
{
    const QString &ZIPListFile = D.ZIPListFile;
    TStateBase *Saved = D.Saved;
    const TOutZIPFileList &Register = D.Register;
    RefuseSpecialFile(ZIPListFile);
    const TStateFileLock Lock(ZIPListFile);
    const TFileStamp Before = FileStampOf(ZIPListFile);
    const TRegisterSnapshot &Base = Saved->ZIPFiles;
    if (D.OnlyAdded && Saved->Register.Append(ZIPListFile, ZIPListPrefix, Register, 0)) {
        D.RegisterAfter = StampAfterSave(ZIPListFile, Before, D.RegisterKnown);
        D.RegisterWritten = true;
        return;
    }
    TOutZIPFileList Mine;
    const TOutZIPFileList *All = &Register;
    if (D.OnlyAdded) { // the file is gone: it is written from the base and what was added
        Base.CopyTo(Mine);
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
    D.RegisterAfter = StampAfterSave(ZIPListFile, Before, D.RegisterKnown);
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
    D.SettingsKnown = FSaved->SettingsStamp;
    D.RegisterKnown = AppendOnlyRegister ? std::nullopt : FSaved->RegisterStamp;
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
        FSaved->SettingsStamp = D.SettingsAfter;
        D.SettingsWritten = false;
    }
    if (D.RegisterWritten) {
        if (D.OnlyAdded)
            for (int I = 0; I < D.Register.Count(); ++I)
                FSaved->ZIPFiles.Add(*D.Register.GetZIPFile(I));
        else
            FSaved->ZIPFiles.Assign(D.Register);
        FSaved->RegisterStamp = D.RegisterAfter;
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

namespace
{

bool ChangedSince(const QString &FileName, const std::optional<TFileStamp> &Known)
{
    return !Known || FileStampOf(FileName) != *Known;
}

} // namespace

bool TAppState::SavedElsewhere(const QString &SettingsFile, const QString &ZIPListFile) const
{
    return FSaveRefusal.isEmpty() &&
           (ChangedSince(SettingsFile, FSaved->SettingsStamp) ||
            (!AppendOnlyRegister && ChangedSince(ZIPListFile, FSaved->RegisterStamp)));
}

bool TAppState::SavedElsewhere() const
{
    return SavedElsewhere(SettingsFileName(false), ZIPListFileName());
}

TAppState::TMergedIn TAppState::MergeSaved(const QString &SettingsFile, const QString &ZIPListFile)
{
    TMergedIn Done;
    if (!FSaveRefusal.isEmpty())
        return Done;
    // Each file is read under its lock, with its stamp then: no one changes it between.
    TAppState Theirs;
    bool HaveSettings = false;
    std::optional<TFileStamp> SettingsStamp;
    if (ChangedSince(SettingsFile, FSaved->SettingsStamp)) {
        RefuseSpecialFile(SettingsFile);
        SettingsStamp = FileStampOf(SettingsFile);
        if (!SettingsStamp->Missing) {
            const TStateFileLock Lock(SettingsFile);
            SettingsStamp = FileStampOf(SettingsFile);
            HaveSettings = Theirs.LoadSettingsFile(SettingsFile);
        }
    }
    TOutZIPFileList TheirFiles;
    TheirFiles.SetToday(ZIPFiles.Today());
    bool HaveRegister = false;
    std::optional<TFileStamp> RegisterStamp;
    if (!AppendOnlyRegister && ChangedSince(ZIPListFile, FSaved->RegisterStamp)) {
        RefuseSpecialFile(ZIPListFile);
        RegisterStamp = FileStampOf(ZIPListFile);
        if (!RegisterStamp->Missing) {
            const TStateFileLock Lock(ZIPListFile);
            RegisterStamp = FileStampOf(ZIPListFile);
            // Read as loading reads it, so that what the next append checks starts here.
            HaveRegister =
                FSaved->Register.Read(ZIPListFile, ZIPListPrefix, [&](const TStateKeys &Keys) {
                    TheirFiles.LoadFromKeys(Keys);
                });
        }
    }
    // Both files are read before anything changes, so a failure leaves the state whole.
    if (HaveSettings) {
        Done.Projects = MergeProjectsIn(Theirs.Projects);
        Done.Window = MergeWindowIn(Theirs);
    }
    if (SettingsStamp)
        FSaved->SettingsStamp = SettingsStamp;
    if (HaveRegister)
        Done.Register = MergeRegisterIn(TheirFiles);
    if (RegisterStamp)
        FSaved->RegisterStamp = RegisterStamp;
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
        FSaved->Projects.AddNewProject(std::move(Base)); // identities as unique as Projects'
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
    QHash<QString, QList<const TOutZIPFile *>> Wanted;
    for (int I = 0; I < Merged.Count(); ++I)
        Wanted[EntryKey(*Merged.GetZIPFile(I))].append(Merged.GetZIPFile(I));
    for (int I = ZIPFiles.Count() - 1; I >= 0; --I) {
        TOutZIPFile *Live = ZIPFiles.GetZIPFile(I);
        auto &Same = Wanted[EntryKey(*Live)];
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
        auto &Left = Wanted[EntryKey(*Entry)];
        if (Left.removeOne(Entry)) {
            ZIPFiles.AddFile(std::make_unique<TOutZIPFile>(*Entry));
            Changed = true;
        }
    }
    if (Merged.DateFilter() != ZIPFiles.DateFilter()) {
        ZIPFiles.SetDateFilter(Merged.DateFilter());
        Changed = true;
    }
    RebaseRegister(Theirs);
    return Changed;
}

// What the register file holds (Theirs) becomes the base of the next save, in the order
// of the entries here: when this state removed nothing and changed no check mark since,
// the entries it added then follow the base, and the next save appends them instead of
// writing the whole file.
void TAppState::RebaseRegister(const TOutZIPFileList &Theirs)
{
    const auto Key = [](const TOutZIPFile &E) {
        return EntryKey(E) + (E.Checked() ? QLatin1Char('1') : QLatin1Char('0'));
    };
    QHash<QString, int> Left;
    for (int I = 0; I < Theirs.Count(); ++I)
        ++Left[Key(*Theirs.GetZIPFile(I))];
    std::vector<const TOutZIPFile *> InFile;
    std::vector<TOutZIPFile *> OnlyHere;
    bool Interleaved = false;
    for (int I = 0; I < ZIPFiles.Count(); ++I) {
        TOutZIPFile *Live = ZIPFiles.GetZIPFile(I);
        int &N = Left[Key(*Live)];
        if (N > 0) {
            --N;
            InFile.push_back(Live);
            Interleaved = Interleaved || !OnlyHere.empty();
        } else {
            OnlyHere.push_back(Live);
        }
    }
    const bool OnlyAdded = InFile.size() == size_t(Theirs.Count());
    if (OnlyAdded && Interleaved)
        for (TOutZIPFile *Live : OnlyHere) {
            auto Copy = std::make_unique<TOutZIPFile>(*Live);
            ZIPFiles.RemoveFile(Live);
            ZIPFiles.AddFile(std::move(Copy));
        }
    TRegisterSnapshot &Base = FSaved->ZIPFiles;
    Base.Clear();
    Base.SetToday(Theirs.Today());
    Base.SetDateFilter(Theirs.DateFilter());
    for (const TOutZIPFile *Entry : InFile)
        Base.Add(*Entry);
    // What this state removed or checked differently stays in the base, so that the
    // next save still applies it.
    for (int I = 0; I < Theirs.Count() && !OnlyAdded; ++I) {
        int &N = Left[Key(*Theirs.GetZIPFile(I))];
        if (N > 0) {
            --N;
            Base.Add(*Theirs.GetZIPFile(I));
        }
    }
}

QString TAppState::SettleVersion(const QString &SettingsFile, const QString &ZIPListFile,
                                 quint64 Identity,
                                 const std::function<QString(const QString &Stored)> &Step,
                                 const TFileWorkRunner &FileWork, const std::function<void()> &Save)
{
    if (!FSaveRefusal.isEmpty())
        throw EFileError(FSaveRefusal);
    if (SecretStore::KeyFile().isEmpty())
        UseUserKey(SettingsFile);
    const TZIPProject *Listed = Projects.FindProjectByIdentity(Identity);
    const QString Name = Listed->ProjectName();
    QString Stored = Listed->Version();
    // Its own lock, held from reading the version to saving the next one; the save takes
    // the settings file's lock as every save does. A process that saves without settling
    // writes no version it did not change (the merge), so this lock is enough.
    std::optional<TStateFileLock> Settling;
    const std::function<void()> Read = [&] {
        RefuseSpecialFile(SettingsFile);
        Settling.emplace(SettingsFile + QStringLiteral(".version"));
        TAppState Theirs;
        if (Theirs.LoadSettingsFile(SettingsFile))
            if (const TZIPProject *Saved = Theirs.Projects.FindProject(Name))
                Stored = Saved->Version();
    };
    if (FileWork)
        FileWork(Read);
    else
        Read();
    const QString Settled = Step(Stored);
    Projects.ApplyVersion(Identity, Settled);
    if (Save)
        Save();
    else
        SaveSettings(SettingsFile, ZIPListFile);
    return Settled;
}

void TAppState::TakeLoaded(TAppState &Loaded)
{
    std::swap(GroupFilter, Loaded.GroupFilter);
    std::swap(Groups, Loaded.Groups);
    std::swap(OutDir, Loaded.OutDir);
    std::swap(ExportPeriod, Loaded.ExportPeriod);
    std::swap(HTime, Loaded.HTime);
    std::swap(MTime, Loaded.MTime);
    std::swap(Minutes, Loaded.Minutes);
    std::swap(AppendOnlyRegister, Loaded.AppendOnlyRegister);
    Projects.Swap(Loaded.Projects);
    ZIPFiles.Swap(Loaded.ZIPFiles);
    std::swap(FSaved, Loaded.FSaved);
    std::swap(FSaveRefusal, Loaded.FSaveRefusal);
}
