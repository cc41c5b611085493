// Projects: the stored recipes for archives, and the list that holds them together
// with the subset the main window shows (the projects of the chosen group).
//
// A project's keys in a state file, for the key prefix P (for example
// "ZIPProjects[1]."), in the order they are written:
//   ProjectName, GroupName, Version, VerAutoInc, VerExtract, VerExtractMode, VerRegExp,
//   VerFormat, VerFileName, SourceFolder, SourceFilesN, then for each source entry j:
//   SourceFiles[j], SourceSubFolders[j], SourceJunkPath[j], SourceRenames[j],
//   SourceExcludes[j]; then DeleteAddedFiles, TestArchive (only when set), ExcludeFiles,
//   OutputFolder, ZIPFileName, ZIPPassword, Overwrite, OnlyChanged (only when set), Checked,
//   Visible.
// A key whose value is empty gets no line. Reading never fails on content.
//
// Thread: the list and its projects belong to the thread that owns them (the window
// thread, or the headless runner's main thread); nothing here locks.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "records/owning_visible_list.h"
#include "records/state_keys.h"

#include <memory>
#include <utility>
#include <vector>

class TVHashedStringList;

enum class TVerExtractMode { RegExp, ExeFile };

// One source line of a project: the files it adds and how they go into the archive.
struct TSourceEntry {
    TSourceEntry() = default;
    TSourceEntry(QString APattern, bool ASubFolders = false, bool AJunkPath = false,
                 QString ARename = {}, QString AExcludes = {})
        : Pattern(std::move(APattern)), SubFolders(ASubFolders), JunkPath(AJunkPath),
          Rename(std::move(ARename)), Excludes(std::move(AExcludes))
    {
    }

    // A file name or wildcard pattern, relative to the source folder unless absolute.
    // A line with an empty pattern adds nothing (and is not read from a file).
    QString Pattern;
    bool SubFolders = false; // the pattern also applies in every sub-folder
    bool JunkPath = false;   // files go in without their folders
    QString Rename;          // the name in the archive, with tags; empty keeps the name
    QString Excludes;        // ";"-separated wildcard patterns of names to leave out

    bool operator==(const TSourceEntry &) const = default;
};

// A project is a value: a copy holds every field (Checked and Visible included) and
// the same identity. A new project has the default values and a new identity.
class TZIPProject
{
  public:
    TZIPProject();

    // A number that tells this process's projects apart: new for every project made,
    // kept by copies (an edited copy, or the copy a run works on, is the same
    // project), never stored. Unique within one TZIPProjectList: the list gives a
    // project a new one when it joins while another member holds the same.
    quint64 Identity() const { return FIdentity; }
    void RenewIdentity();
    // One project's share of a three-way merge: every field in which Edited differs
    // from Base is copied from Edited; the others stay as they are here. The source
    // lines count as one field (their order matters), and so do the password and its
    // stored form.
    // Precondition: this project is in no list (its visibility may change). True when a
    // field was copied.
    bool ApplyEdits(const TZIPProject &Base, const TZIPProject &Edited);

    // Reads the project from the keys that begin with P. Returns false (and reads
    // nothing else) when P + "ProjectName" is empty or missing. Call on a cleared
    // project.
    bool LoadFromList(const TVHashedStringList &List, const QString &P);
    bool LoadFromKeys(const TStateKeys &Keys, const TStateKeys::TRecord &Record);
    // Writes the keys in their order. The password goes out in protected form;
    // throws EFileError when it cannot be protected (no key can be read or made), so
    // that a password never reaches the file in plain text.
    void SaveToList(TVHashedStringList &List, const QString &P) const;
    void SaveToKeys(TKeySink &Sink, const QString &P) const;

    const QString &ProjectName() const { return FProjectName; }
    void SetProjectName(const QString &Value) { FProjectName = Value; }
    const QString &GroupName() const { return FGroupName; }
    void SetGroupName(const QString &Value) { FGroupName = Value; }
    const QString &Version() const { return FVersion; }
    void SetVersion(const QString &Value) { FVersion = Value; }
    bool VerAutoInc() const { return FVerAutoInc; }
    void SetVerAutoInc(bool Value) { FVerAutoInc = Value; }
    bool VerExtract() const { return FVerExtract; }
    void SetVerExtract(bool Value) { FVerExtract = Value; }
    TVerExtractMode VerExtractMode() const { return FVerExtractMode; }
    void SetVerExtractMode(TVerExtractMode Value) { FVerExtractMode = Value; }
    const QString &VerRegExp() const { return FVerRegExp; }
    void SetVerRegExp(const QString &Value) { FVerRegExp = Value; }
    const QString &VerFormat() const { return FVerFormat; }
    void SetVerFormat(const QString &Value) { FVerFormat = Value; }
    const QString &VerFileName() const { return FVerFileName; }
    void SetVerFileName(const QString &Value) { FVerFileName = Value; }
    const QString &SourceFolder() const { return FSourceFolder; }
    void SetSourceFolder(const QString &Value) { FSourceFolder = Value; }

    // The source lines in their order (stored as SourceFiles[j] and companions).
    QList<TSourceEntry> &Sources() { return FSources; }
    const QList<TSourceEntry> &Sources() const { return FSources; }
    int SourceCount() const { return int(FSources.size()); }
    // Appends one source line.
    void AddSource(const QString &Pattern, bool SubFolders, bool JunkPath,
                   const QString &Rename = {}, const QString &Excludes = {});

    bool DeleteAddedFiles() const { return FDeleteAddedFiles; }
    void SetDeleteAddedFiles(bool Value) { FDeleteAddedFiles = Value; }
    // Every archive a run writes is read back and tested before it replaces the old one.
    // A run that deletes added files tests its archives whatever this says.
    bool TestArchive() const { return FTestArchive; }
    void SetTestArchive(bool Value) { FTestArchive = Value; }
    const QString &ExcludeFiles() const { return FExcludeFiles; }
    void SetExcludeFiles(const QString &Value) { FExcludeFiles = Value; }
    const QString &OutputFolder() const { return FOutputFolder; }
    void SetOutputFolder(const QString &Value) { FOutputFolder = Value; }
    const QString &ZIPFileName() const { return FZIPFileName; }
    void SetZIPFileName(const QString &Value) { FZIPFileName = Value; }

    // The password in plain text; empty means no encryption, unless
    // PasswordUnavailable() says that a stored password could not be opened.
    const QString &ZIPPassword() const { return FZIPPassword; }
    // Sets a new password (empty for none); any stored form that could not be
    // opened is dropped with it.
    void SetZIPPassword(const QString &Value);
    // The stored "bwp1:" form read from the file (or made at the last save) that
    // belongs to the current password; written back unchanged while the password
    // stays the same, so that saving an unchanged file gives the same bytes.
    const QString &ZIPPasswordStored() const { return FZIPPasswordStored; }
    // True when the file holds a protected password that cannot be opened here
    // (missing or other key, damaged text). The project then has a password that
    // cannot be used: a run must fail rather than write an unencrypted archive.
    bool PasswordUnavailable() const { return FPasswordUnavailable; }
    // The project asks for encryption: it has a password, usable or not.
    bool HasPassword() const { return !FZIPPassword.isEmpty() || FPasswordUnavailable; }

    bool Overwrite() const { return FOverwrite; }
    void SetOverwrite(bool Value) { FOverwrite = Value; }
    // When adding to an archive (Overwrite off): a file whose entry already has its size
    // and modification time is not stored again.
    bool OnlyChanged() const { return FOnlyChanged; }
    void SetOnlyChanged(bool Value) { FOnlyChanged = Value; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }
    // Only the list changes visibility (TZIPProjectList::SetProjectVisibility).
    bool Visible() const { return FVisible; }

  private:
    friend class TZIPProjectList;
    template <typename> friend class TOwningVisibleList;

    QString FProjectName;
    QString FGroupName;
    QString FVersion;
    bool FVerAutoInc = false;
    bool FVerExtract = false;
    TVerExtractMode FVerExtractMode = TVerExtractMode::RegExp;
    QString FVerRegExp;
    QString FVerFormat;
    QString FVerFileName;
    QString FSourceFolder;
    QList<TSourceEntry> FSources;
    bool FDeleteAddedFiles = false;
    bool FTestArchive = false;
    QString FExcludeFiles;
    QString FOutputFolder;
    QString FZIPFileName;
    QString FZIPPassword;
    // Cache of the protected form of FZIPPassword, filled on reading and at the
    // first save; mutable because saving fills it.
    mutable QString FZIPPasswordStored;
    bool FPasswordUnavailable = false;
    bool FOverwrite = false;
    bool FOnlyChanged = false;
    bool FChecked = false;
    bool FVisible = true;
    quint64 FIdentity;
};

// All projects in stored order (owning), and the visible ones (non-owning) in the
// order in which they became visible. A project is in the visible list exactly when
// its Visible is true.
//
// Listeners (list_listener.h) hear every change of the visible order; rows are visible
// positions (GetVisibleProject). Whoever changes a listed project's fields directly
// calls ProjectChanged afterwards; SetProjectChecked and ApplyVersion do it themselves.
// The keys of projects under Prefix (numbered, or one project under the key prefix
// Prefix when not Numbered).
TRecordSchema ProjectSchema(const QString &Prefix, bool Numbered = true);
// CheckCounts (state_keys.h) for the projects read under ProjectSchema and the source
// entries of each: throws EFileError naming the file and line when a count does not fit.
void CheckProjectCounts(const TStateKeys &Keys, const QString &FileName);

class TZIPProjectList
{
  public:
    TZIPProjectList() = default;
    TZIPProjectList(const TZIPProjectList &) = delete;
    TZIPProjectList &operator=(const TZIPProjectList &) = delete;
    ~TZIPProjectList();

    void AddListener(TListListener *Listener) { FProjects.AddListener(Listener); }
    void RemoveListener(TListListener *Listener) { FProjects.RemoveListener(Listener); }
    // Tells the listeners that Project's fields changed (nothing when it is hidden).
    void ProjectChanged(const TZIPProject *Project) { FProjects.NotifyChanged(Project); }
    void SetProjectChecked(TZIPProject *Project, bool Checked);

    // The project with this identity, or null (it was deleted, or never listed).
    TZIPProject *FindProjectByIdentity(quint64 Identity) const;
    // Sets the version of the project with this identity, when it is still listed, and
    // tells the listeners. False when no project has that identity (nothing changes).
    bool ApplyVersion(quint64 Identity, const QString &Version);
    // Copies of the projects a batch runs: the checked ones of the visible list, in
    // visible order.
    std::vector<TZIPProject> CheckedVisibleCopies() const;

    int Count() const { return FProjects.Count(); }
    int VisibleCount() const { return FProjects.VisibleCount(); }
    int CheckedCount() const { return FProjects.CheckedCount(); }
    int CheckedVisibleCount() const { return FProjects.CheckedVisibleCount(); }
    // Precondition: 0 <= I < Count() (VisibleCount()).
    TZIPProject *GetProject(int I) const { return FProjects.At(I); }
    TZIPProject *GetVisibleProject(int I) const { return FProjects.VisibleAt(I); }
    // Stored and visible position of a project, -1 when it is not there.
    int IndexOf(const TZIPProject *Project) const { return FProjects.IndexOf(Project); }
    int VisibleIndexOf(const TZIPProject *Project) const
    {
        return FProjects.VisibleIndexOf(Project);
    }

    // Takes ownership; appends to the stored list, and to the visible list when the
    // project is visible. Returns the stored index. A project whose identity another
    // member holds already (a copy of a listed project) gets a new one.
    int AddProject(std::unique_ptr<TZIPProject> Project);
    // AddProject without its search for a member of the same identity, which makes
    // filling a list of thousands quadratic. Precondition: no member holds Project's
    // identity (a project just made or read from a file, or a copy into a list that
    // is being filled from one list whose identities are unique).
    int AddNewProject(std::unique_ptr<TZIPProject> Project)
    {
        return FProjects.Add(std::move(Project));
    }
    // The first project whose name equals ProjectName exactly (letter case counts),
    // or null.
    TZIPProject *FindProject(const QString &ProjectName) const;
    // When Project is in the list: NewProject takes its stored place (and its visible
    // place, or the end of the visible list, when NewProject is visible), Project is
    // freed, NewProject is moved from, and the result is true. Otherwise nothing
    // changes, NewProject stays with the caller, and the result is false. NewProject
    // keeps its identity (an edited copy keeps the one of the project it replaces)
    // unless another member holds it.
    bool ReplaceProject(TZIPProject *Project, std::unique_ptr<TZIPProject> &NewProject);
    // Removes and frees Project; nothing when it is not in the list.
    void RemoveProject(TZIPProject *Project) { FProjects.Remove(Project); }
    void RemoveCheckedVisible() { FProjects.RemoveCheckedVisible(); }
    // Moves Project to the stored position of ToProject, and likewise in the visible
    // list when both are visible at different places.
    void MoveProject(TZIPProject *Project, TZIPProject *ToProject)
    {
        FProjects.Move(Project, ToProject);
    }
    void CheckAll() { FProjects.SetVisibleChecked(true); } // every visible project
    void UnCheckAll();                                     // every project, hidden ones too
    // Hiding a project also unchecks it; a project that becomes visible goes to the
    // end of the visible order.
    void SetProjectVisibility(TZIPProject *Project, bool Visible);
    // Appends every non-empty group name, in stored order, that List does not hold
    // yet under the comparison given.
    void FillListOfGroups(QStringList &List, Qt::CaseSensitivity Cs = Qt::CaseSensitive) const;
    void Clear() { FProjects.Clear(); }
    // Exchanges the projects with Other's; each list keeps its listeners.
    void Swap(TZIPProjectList &Other) { FProjects.Swap(Other.FProjects); }

    // Collection keys: Prefix + "N" (the count), then each project under
    // Prefix + "[" + i + "]." with i counted from 1. Loading appends; numbers that
    // are missing or hold no project are skipped.
    void LoadFromList(const TVHashedStringList &List, const QString &Prefix);
    // Keys read under ProjectSchema(Prefix).
    void LoadFromKeys(const TStateKeys &Keys);
    void SaveToList(TVHashedStringList &List, const QString &Prefix) const;
    void SaveToKeys(TKeySink &Sink, const QString &Prefix) const;
    // False (list unchanged) when the file does not exist. Throws EFileError naming
    // the file when it exists but cannot be read or is damaged (ReadStateFile,
    // CheckProjectCounts).
    bool LoadFromFile(const QString &FileName, const QString &Prefix);
    // Replaces the file atomically with mode 0600 (it may hold passwords); throws
    // EFileError naming the file when that fails (the old file stays whole).
    void SaveToFile(const QString &FileName, const QString &Prefix) const;

  private:
    TOwningVisibleList<TZIPProject> FProjects;
};
