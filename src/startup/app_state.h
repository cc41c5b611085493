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
#include "records/run_schedule.h"
#include "records/zip_project.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TStateBase;
class TStateSave;

// One prepared save of a TAppState (TAppState::PrepareSave).
class TStateSave
{
  public:
    ~TStateSave();
    TStateSave(const TStateSave &) = delete;
    TStateSave &operator=(const TStateSave &) = delete;
    // Writes the settings file, then the register, each merged under its lock. Throws
    // EFileError naming the file when a lock, read or write fails; the old file then
    // stays whole, and when the settings file failed the register is not written.
    void Run();

  private:
    friend class TAppState;
    struct TData;
    TStateSave();
    static void SaveSettingsFile(TData &D);
    static void SaveRegisterFile(TData &D);
    std::unique_ptr<TData> D;
};

// The first item of the group list: no group filter.
inline const QString AllProjectsItem = QStringLiteral("<All projects>");

class TAppState
{
  public:
    TAppState();
    ~TAppState();
    TAppState(const TAppState &) = delete;
    TAppState &operator=(const TAppState &) = delete;

    // The group shown by the Projects page: an item of Groups; AllProjectsItem for
    // every project.
    QString GroupFilter = AllProjectsItem;
    // AllProjectsItem, then the projects' group names sorted without regard to case,
    // each once in the form met first in stored order.
    QStringList Groups;
    QString OutDir;
    // Stored as the option's caption (run_schedule.h); a stored text that is no
    // caption leaves Now.
    TExportPeriod ExportPeriod = TExportPeriod::Now;
    // The hour, minute and interval texts as typed; the run turns them into numbers.
    QString HTime = QStringLiteral("00");
    QString MTime = QStringLiteral("00");
    QString Minutes = QStringLiteral("10");

    TZIPProjectList Projects;
    TOutZIPFileList ZIPFiles;

    // For a process that only adds to the register (the headless runner): set before
    // LoadSettings, the register file is read and checked as always (a damaged one is
    // refused), but its entries are not loaded; ZIPFiles then holds only what this
    // process adds, and saving appends that to the file. A run then costs what it adds,
    // not what the register holds.
    bool AppendOnlyRegister = false;

    // Back to the values of a first start: no projects, an empty register, the
    // fields as above.
    void Reset();
    // Rebuilds Groups from the projects and settles GroupFilter on the item equal to
    // it without regard to case, or on AllProjectsItem when there is none. Projects
    // are not filtered again: each keeps its visibility.
    void RebuildGroups();

    // Replaces the whole state with the one stored in the two files. A missing file
    // is not an error (its part keeps the first-start values), and absent keys keep
    // their defaults. Throws EFileError naming the file (and the line, for damage)
    // when a file exists but cannot be read, is not a regular file (a FIFO, a device,
    // a folder), holds bytes that are not UTF-8, or holds a count that does not fit
    // its numbered keys (missing, not a number, negative, or smaller than the
    // numbers present): loading it as fewer items would let the next save wipe the
    // rest. After such an error the state is incomplete and SaveSettings refuses to
    // write it.
    // The key of protected passwords is "bw.key" in $XDG_DATA_HOME/Bundlewick
    // (default ~/.local/share), whatever folder the settings file lies in; nothing is
    // made here.
    void LoadSettings(const QString &SettingsFile, const QString &ZIPListFile);
    // The files that start-up located: SettingsFileName(true) (which may create and
    // seed the application folder) and ZIPListFileName().
    void LoadSettings();

    // The one save of the front ends (after a run, when a batch starts, when the
    // window closes, after register entries were removed). Writes the settings file
    // (mode 0600), then the register, each by read-merge-write under the lock beside
    // it (TStateFileLock): the file is read again under the lock, and only what this
    // state changed since it was loaded or last saved is applied to what the file
    // holds now (state_merge.h): projects added, removed, moved and edited field by
    // field (a version a run settled is such a field), the window keys, register
    // entries added and removed. What another process saved in between stays. A file
    // that is missing at the time is written from this state whole. When this state
    // only added register entries since, they are appended to the register file
    // (register_file.h) after checking what it gained in between; otherwise it is read,
    // merged and written whole.
    // The state in memory is left as it is (it does not take in what others saved;
    // LoadSettings and MergeSaved do).
    // Throws EFileError naming the file when a lock, read or write fails; the old file
    // then stays whole, and when the settings file failed the register is not written.
    void SaveSettings(const QString &SettingsFile, const QString &ZIPListFile);
    // SettingsFileName(false) and ZIPListFileName().
    void SaveSettings();

    // SaveSettings in three steps, so that the file work can run on another thread
    // while the owner's thread goes on:
    //   auto Save = State.PrepareSave(SettingsFile, ZIPListFile); // owner's thread
    //   Save->Run();             // any thread; throws EFileError as SaveSettings does
    //   State.FinishSave(*Save); // owner's thread, after Run returned or threw
    // PrepareSave copies what the save needs (the projects, the window keys, and the
    // register entries added since the last save, or the whole register when entries
    // were removed or their check marks changed): the state may change meanwhile (a
    // run adds entries), and those changes go into the next save. FinishSave takes in
    // what Run wrote as the base of the next merge. One save at a time: no other
    // PrepareSave, SaveSettings or LoadSettings of this state until FinishSave.
    // PrepareSave throws EFileError when the state may not be saved (a failed load).
    std::unique_ptr<TStateSave> PrepareSave(const QString &SettingsFile,
                                            const QString &ZIPListFile);
    std::unique_ptr<TStateSave> PrepareSave(); // SettingsFileName(false), ZIPListFileName()
    void FinishSave(TStateSave &Save);

    // What MergeSaved took in.
    struct TMergedIn {
        bool Projects = false; // projects added, removed, moved or changed
        bool Window = false;   // the output folder or the schedule
        bool Register = false; // entries, check marks or the period filter
    };
    // Takes in what other processes (a headless run from cron, another program) saved
    // to the two files since this state last read or wrote them, without losing what
    // this state changed and has not saved yet (that stays a change, and the next
    // SaveSettings writes it). Each file is read again under its lock and merged three
    // ways as a save merges, but into this state, in place: projects are changed (a
    // version another run settled), added, removed and moved one by one, and register
    // entries added and removed one by one, so the lists' listeners hear single changes
    // and the views keep their selection; a changed project keeps its identity (a run
    // that works on its copy still hands its version back to it) and its visibility.
    // Register entries added here and not saved yet move after those taken in, so that
    // the next save can still append them. The group filter stays this state's. A
    // missing file takes in nothing; a file that is as this state last read or wrote
    // it (SavedElsewhere) is not read. With AppendOnlyRegister the register is left
    // alone. Throws EFileError as LoadSettings does; the state is then unchanged. A
    // state that may not be saved (a failed load) takes in nothing.
    // Not while a save prepared by PrepareSave runs (before its FinishSave).
    TMergedIn MergeSaved(const QString &SettingsFile, const QString &ZIPListFile);
    // SettingsFileName(false) and ZIPListFileName().
    TMergedIn MergeSaved();
    // Whether a file changed since this state last read or wrote it, other than by
    // this state (a save that found the file as it was counts as this state's): a
    // look at the files' stamps (save_file.h), nothing read. A save of this state that
    // merged what another process had saved meanwhile leaves its file changed, since
    // this state has yet to take that in. Not while a save runs.
    bool SavedElsewhere(const QString &SettingsFile, const QString &ZIPListFile) const;
    bool SavedElsewhere() const; // SettingsFileName(false), ZIPListFileName()

    // Takes in the whole state that Loaded holds (one LoadSettings made it, maybe on
    // another thread; that thread is done): the projects and the register move into this
    // state's lists (whose listeners hear one reset each), with the window keys, the
    // base of the next merge and the refusal of a load that failed. Loaded is left with
    // what this state held. Not while a save prepared by PrepareSave runs.
    void TakeLoaded(TAppState &Loaded);

    // Runs a piece of file work to its end and rethrows what it threw; a window passes
    // one that runs it on another thread and serves its events meanwhile.
    using TFileWorkRunner = std::function<void(const std::function<void()> &Work)>;

    // Settles the version of the listed project with identity Identity one process at
    // a time, so that two processes that run one project at once never settle the same
    // version: under a lock of its own beside the settings file (SettingsFile +
    // ".version.lock"), Step gets the version that SettingsFile holds now for a project
    // of that name (the listed project's own when it holds none), the listed project
    // takes what Step returns (TZIPProjectList::ApplyVersion), and the settings file is
    // saved with the register as SaveSettings saves them (merged) before the lock is released.
    // Returns the settled version. Precondition: a project with that identity is listed. Throws
    // EFileError as SaveSettings does, and when the lock cannot be had; the version in
    // memory may then be the new one, which the next save writes.
    // A window keeps its thread free: taking the lock and reading the file go through
    // FileWork when given, and Save, when given, stands for the save (the window's own,
    // whose file work runs on another thread; it throws EFileError as SaveSettings does).
    // Step and the change of the listed project stay on this thread.
    QString SettleVersion(const QString &SettingsFile, const QString &ZIPListFile, quint64 Identity,
                          const std::function<QString(const QString &Stored)> &Step,
                          const TFileWorkRunner &FileWork = {},
                          const std::function<void()> &Save = {});

  private:
    friend class TStateSave;
    bool MergeProjectsIn(const TZIPProjectList &Theirs);
    bool MergeWindowIn(const TAppState &Theirs);
    bool MergeRegisterIn(const TOutZIPFileList &Theirs);
    void RebaseRegister(const TOutZIPFileList &Theirs);
    // Reads the projects and window keys of the settings file; false when it does not
    // exist. Throws EFileError as LoadSettings does.
    bool LoadSettingsFile(const QString &FileName);
    void LoadRegisterFile(const QString &FileName, TOutZIPFileList &Register);
    // What the files held when this state last read or wrote them, as this state saw
    // it: the Base of the merges.
    std::unique_ptr<TStateBase> FSaved;
    // Why the state may not be saved (a load that failed part way); empty when it may.
    QString FSaveRefusal;
};
