/*
 * Holds a project's settings, reads and writes them as keyed state-file lines, carries another
 * copy's edits onto them during a merge, and keeps the list that owns projects. Every project gets
 * an identity from a process-wide counter, and the list renews an identity when a project arrives
 * whose identity another member holds. This lets identity find a project across edits and
 * reordering. Loading goes through ProjectSchema, whose field and list order the pk and sl enums
 * index, and saving writes the same keys in that order through a TKeySink. The password is kept
 * both plain and in protected stored form, and the file only ever receives the stored form.
 */
#include "records/zip_project.h"

#include "records/state_keys.h"
#include "settings/hashed_string_list.h"
#include "settings/secret_store.h"

#include <atomic>
#include <tuple>

namespace
{

// A source line's options are stored as "Yes" / "No"; any letter case of "yes" is on,
// everything else (also a missing key) is off.
bool IsYes(const QString &Stored)
{
    return Stored.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

QString YesNo(bool Value)
{
    return Value ? QStringLiteral("Yes") : QStringLiteral("No");
}

quint64 NewIdentity()
{
    // The counter starts at 0 and is incremented before it is returned, so the first identity is 1
    // and 0 stays free to mean "none", as TMergeOrigin uses it; the atomic gives projects made on
    // different threads different numbers.
    static std::atomic<quint64> Last{0};
    return ++Last;
}

} // namespace

// ---------------------------------------------------------------- TZIPProject

TZIPProject::TZIPProject() : FIdentity(NewIdentity()) {}

void TZIPProject::RenewIdentity()
{
    FIdentity = NewIdentity();
}

namespace
{

// Field copies the other project's value when Edited changed it against Base.
// True when To changed.
template <typename V>
bool TakeEdit(V TZIPProject::*Field, const TZIPProject &Base, const TZIPProject &Edited,
              TZIPProject &To)
{
    // There is no edit when Edited still equals Base. Example: with Base "1.0" and Edited "1.1",
    // To "1.0" or To "2.0" becomes "1.1" and true is returned; if To already holds "1.1", false is
    // returned.
    if (Edited.*Field == Base.*Field || To.*Field == Edited.*Field)
        return false;
    To.*Field = Edited.*Field;
    return true;
}

} // namespace

bool TZIPProject::ApplyEdits(const TZIPProject &Base, const TZIPProject &Edited)
{
    bool Changed = false;
    Changed |= TakeEdit(&TZIPProject::FProjectName, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FGroupName, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVersion, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVerAutoInc, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVerExtract, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVerExtractMode, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVerRegExp, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVerFormat, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVerFileName, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FSourceFolder, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FSources, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FDeleteAddedFiles, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FTestArchive, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FExcludeFiles, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FOutputFolder, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FZIPFileName, Base, Edited, *this);
    // The stored form changes at every protection (a new nonce), so the password is
    // compared by what it opens to; an unopened one by its stored text.
    auto Password = [](const TZIPProject &P) {
        return std::tie(P.FZIPPassword, P.FPasswordUnavailable);
    };
    // An edit is seen when the opened text or the flag changed, or, for a password that could not
    // be opened, when its stored text changed. Changed is computed before the three copies, since
    // afterwards they would always compare equal.
    if (Password(Edited) != Password(Base) ||
        (Edited.FPasswordUnavailable && Edited.FZIPPasswordStored != Base.FZIPPasswordStored)) {
        Changed |= Password(*this) != Password(Edited) ||
                   (Edited.FPasswordUnavailable && FZIPPasswordStored != Edited.FZIPPasswordStored);
        FZIPPassword = Edited.FZIPPassword;
        FZIPPasswordStored = Edited.FZIPPasswordStored;
        FPasswordUnavailable = Edited.FPasswordUnavailable;
    }
    Changed |= TakeEdit(&TZIPProject::FOverwrite, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FOnlyChanged, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FChecked, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FVisible, Base, Edited, *this);
    return Changed;
}

void TZIPProject::AddSource(const QString &Pattern, bool SubFolders, bool JunkPath,
                            const QString &Rename, const QString &Excludes)
{
    FSources.append({Pattern, SubFolders, JunkPath, Rename, Excludes});
}

void TZIPProject::SetZIPPassword(const QString &Value)
{
    // Setting the password already held keeps the stored form, so the next save writes the same
    // protected text; any other value clears it so that SaveToKeys protects the new one.
    if (Value == FZIPPassword && !FPasswordUnavailable)
        return;
    FZIPPassword = Value;
    FZIPPasswordStored.clear();
    FPasswordUnavailable = false;
}

namespace
{

// The keys of a project, in the order they are written, and its source lists.
enum {
    // The order matches ProjectSchema's Fields: each value is the index Keys.Field takes, so a new
    // key goes in at the same place in both.
    pkProjectName,
    pkGroupName,
    pkVersion,
    pkVerAutoInc,
    pkVerExtract,
    pkVerExtractMode,
    pkVerRegExp,
    pkVerFormat,
    pkVerFileName,
    pkSourceFolder,
    pkSourceFilesN,
    pkDeleteAddedFiles,
    pkTestArchive,
    pkExcludeFiles,
    pkOutputFolder,
    pkZIPFileName,
    pkZIPPassword,
    pkOverwrite,
    pkOnlyChanged,
    pkChecked,
    pkVisible
};
// The indexes of ProjectSchema's Lists, in its order; ItemField offsets them past the fields.
enum { slFiles, slSubFolders, slJunkPath, slRenames, slExcludes };

} // namespace

TRecordSchema ProjectSchema(const QString &Prefix, bool Numbered)
{
    using L = QLatin1StringView;
    return {Prefix,
            Numbered,
            {L("ProjectName"), L("GroupName"),      L("Version"),      L("VerAutoInc"),
             L("VerExtract"),  L("VerExtractMode"), L("VerRegExp"),    L("VerFormat"),
             L("VerFileName"), L("SourceFolder"),   L("SourceFilesN"), L("DeleteAddedFiles"),
             L("TestArchive"), L("ExcludeFiles"),   L("OutputFolder"), L("ZIPFileName"),
             L("ZIPPassword"), L("Overwrite"),      L("OnlyChanged"),  L("Checked"),
             L("Visible")},
            {L("SourceFiles"), L("SourceSubFolders"), L("SourceJunkPath"), L("SourceRenames"),
             L("SourceExcludes")}};
}

bool TZIPProject::LoadFromList(const TVHashedStringList &List, const QString &P)
{
    const TStateKeys Keys = TStateKeys::FromLines(ProjectSchema(P, false), List.Lines());
    return !Keys.Records().empty() && LoadFromKeys(Keys, Keys.Records().front());
}

bool TZIPProject::LoadFromKeys(const TStateKeys &Keys, const TStateKeys::TRecord &Record)
{
    auto Value = [&](int Field) { return Keys.Field(Record, Field); };

    // An empty project name rejects the record, and LoadRecords then skips it.
    FProjectName = Value(pkProjectName);
    if (FProjectName.isEmpty())
        return false;
    FGroupName = Value(pkGroupName);
    FVersion = Value(pkVersion);
    FVerAutoInc = StrIsOne(Value(pkVerAutoInc));
    FVerExtract = StrIsOne(Value(pkVerExtract));
    // Only a stored 1 means ExeFile; a missing key, 0, or any other number such as 2 reads as
    // RegExp.
    FVerExtractMode = StrToIntDef(Value(pkVerExtractMode), 0) == 1 ? TVerExtractMode::ExeFile
                                                                   : TVerExtractMode::RegExp;
    FVerRegExp = Value(pkVerRegExp);
    FVerFormat = Value(pkVerFormat);
    FVerFileName = Value(pkVerFileName);
    FSourceFolder = Value(pkSourceFolder);

    const int N = StrToIntDef(Value(pkSourceFilesN), 0);
    // Items come in ascending number, so the loop stops at the first one above the stored count:
    // with SourceFilesN 2 and items 1, 2 and 3, item 3 is ignored. An item without a pattern is
    // skipped.
    for (const auto &[J, Item] : Keys.ItemsOf(Record).Items) {
        if (J > N)
            break;
        const QString Pattern = Keys.ItemField(Item, slFiles);
        if (Pattern.isEmpty())
            continue;
        FSources.append({Pattern, IsYes(Keys.ItemField(Item, slSubFolders)),
                         IsYes(Keys.ItemField(Item, slJunkPath)), Keys.ItemField(Item, slRenames),
                         Keys.ItemField(Item, slExcludes)});
    }

    FDeleteAddedFiles = StrIsOne(Value(pkDeleteAddedFiles));
    FTestArchive = StrIsOne(Value(pkTestArchive));
    FExcludeFiles = Value(pkExcludeFiles);
    FOutputFolder = Value(pkOutputFolder);
    FZIPFileName = Value(pkZIPFileName);

    // A value without the protected prefix is a password stored in plain text by an
    // older file: it is used as it is and goes out protected at the next save. A
    // protected value that cannot be opened here is kept exactly as it was.
    const QString Password = Value(pkZIPPassword);
    if (SecretStore::IsProtected(Password)) {
        FZIPPasswordStored = Password;
        if (const auto Plain = SecretStore::Unprotect(Password))
            FZIPPassword = *Plain;
        else
            FPasswordUnavailable = true;
    } else {
        FZIPPassword = Password;
    }

    FOverwrite = StrIsOne(Value(pkOverwrite));
    FOnlyChanged = StrIsOne(Value(pkOnlyChanged));
    FChecked = StrIsOne(Value(pkChecked));
    // Visible is the one flag that defaults on: only an exact "0" hides a project, so a file
    // without the key shows it.
    FVisible = Value(pkVisible) != QLatin1String("0");
    return true;
}

void TZIPProject::SaveToList(TVHashedStringList &List, const QString &P) const
{
    // Fresh false: the list may already hold these keys, so each Put replaces a line of that name,
    // and an empty value removes one.
    TKeySink Sink(List, false);
    SaveToKeys(Sink, P);
}

void TZIPProject::SaveToKeys(TKeySink &Sink, const QString &P) const
{
    auto Put = [&](const char *Key, const QString &V) { Sink.Put(P, QLatin1StringView(Key), V); };

    Put("ProjectName", FProjectName);
    Put("GroupName", FGroupName);
    Put("Version", FVersion);
    Put("VerAutoInc", BoolToStr(FVerAutoInc));
    Put("VerExtract", BoolToStr(FVerExtract));
    Put("VerExtractMode", QString::number(int(FVerExtractMode)));
    Put("VerRegExp", FVerRegExp);
    Put("VerFormat", FVerFormat);
    Put("VerFileName", FVerFileName);
    Put("SourceFolder", FSourceFolder);
    Put("SourceFilesN", QString::number(FSources.size()));
    // Each source becomes up to five lines numbered from 1; with P "ZIPProjects[3]." the first
    // pattern goes to ZIPProjects[3].SourceFiles[1]. An empty rename writes no line and reads back
    // empty.
    for (int I = 0; I < FSources.size(); ++I) {
        const TSourceEntry &Source = FSources.at(I);
        const int J = I + 1;
        Sink.Put(P, QLatin1StringView("SourceFiles"), Source.Pattern, J);
        Sink.Put(P, QLatin1StringView("SourceSubFolders"), YesNo(Source.SubFolders), J);
        Sink.Put(P, QLatin1StringView("SourceJunkPath"), YesNo(Source.JunkPath), J);
        Sink.Put(P, QLatin1StringView("SourceRenames"), Source.Rename, J);
        Sink.Put(P, QLatin1StringView("SourceExcludes"), Source.Excludes, J);
    }
    Put("DeleteAddedFiles", BoolToStr(FDeleteAddedFiles));
    // Written only when set, so that a file of a project that never asked for a test
    // reads as it did before the key existed.
    Put("TestArchive", FTestArchive ? BoolToStr(true) : QString());
    Put("ExcludeFiles", FExcludeFiles);
    Put("OutputFolder", FOutputFolder);
    Put("ZIPFileName", FZIPFileName);

    // The protected form is made once and kept, so repeated saves write the same text rather than
    // a new nonce each time. A password that could not be opened keeps the text it was loaded
    // with.
    if (!FPasswordUnavailable && !FZIPPassword.isEmpty() && FZIPPasswordStored.isEmpty())
        FZIPPasswordStored = SecretStore::Protect(FZIPPassword);
    Put("ZIPPassword", HasPassword() ? FZIPPasswordStored : QString());

    Put("Overwrite", BoolToStr(FOverwrite));
    // Written only when set, so that files of projects that never use it stay as they were.
    Put("OnlyChanged", FOnlyChanged ? BoolToStr(true) : QString());
    Put("Checked", BoolToStr(FChecked));
    Put("Visible", BoolToStr(FVisible));
}

// ---------------------------------------------------------------- TZIPProjectList

TZIPProjectList::~TZIPProjectList() = default;

TZIPProject *TZIPProjectList::FindProject(const QString &ProjectName) const
{
    // Names compare exactly, letter case included, and the first match wins; ByName in the merge
    // mirrors this.
    for (const auto &P : FProjects.Items())
        if (P->FProjectName == ProjectName)
            return P.get();
    return nullptr;
}

TZIPProject *TZIPProjectList::FindProjectByIdentity(quint64 Identity) const
{
    for (const auto &P : FProjects.Items())
        if (P->FIdentity == Identity)
            return P.get();
    return nullptr;
}

int TZIPProjectList::AddProject(std::unique_ptr<TZIPProject> Project)
{
    // A project whose identity a member already holds gets a new one, so identities stay unique
    // within the list.
    if (Project && FindProjectByIdentity(Project->FIdentity))
        Project->RenewIdentity();
    return FProjects.Add(std::move(Project));
}

bool TZIPProjectList::ReplaceProject(TZIPProject *Project, std::unique_ptr<TZIPProject> &NewProject)
{
    if (IndexOf(Project) < 0 || !NewProject)
        return false;
    const TZIPProject *Holder = FindProjectByIdentity(NewProject->FIdentity);
    // A replacement that carries Project's own identity keeps it, so an edited copy stays the same
    // project for merges and ApplyVersion; one carrying another member's identity gets a new one.
    if (Holder && Holder != Project)
        NewProject->RenewIdentity();
    return FProjects.Replace(Project, NewProject);
}

void TZIPProjectList::SetProjectChecked(TZIPProject *Project, bool Checked)
{
    if (!Project || Project->FChecked == Checked)
        return;
    Project->FChecked = Checked;
    ProjectChanged(Project);
}

bool TZIPProjectList::ApplyVersion(quint64 Identity, const QString &Version)
{
    // Looked up by identity, so the version reaches its project even after reordering or
    // replacement by an edited copy; false when the project is gone.
    TZIPProject *Project = FindProjectByIdentity(Identity);
    if (!Project)
        return false;
    if (Project->FVersion != Version) {
        Project->FVersion = Version;
        ProjectChanged(Project);
    }
    return true;
}

std::vector<TZIPProject> TZIPProjectList::CheckedVisibleCopies() const
{
    std::vector<TZIPProject> Copies;
    // Copies by value, so later changes to the list leave the caller's copies as they are.
    for (const TZIPProject *P : FProjects.VisibleItems())
        if (P->FChecked)
            Copies.push_back(*P);
    return Copies;
}

void TZIPProjectList::UnCheckAll()
{
    for (const auto &P : FProjects.Items())
        P->FChecked = false;
    FProjects.NotifyAllChanged();
}

void TZIPProjectList::SetProjectVisibility(TZIPProject *Project, bool Visible)
{
    // The membership test comes last: it is the one that walks the list.
    if (!Project || Project->FVisible == Visible || IndexOf(Project) < 0)
        return;
    FProjects.SetVisibility(Project, Visible);
}

void TZIPProjectList::FillListOfGroups(QStringList &List, Qt::CaseSensitivity Cs) const
{
    // A group already in List (compared under Cs) is not added again; new ones follow in project
    // order.
    for (const auto &P : FProjects.Items())
        if (!P->FGroupName.isEmpty() && !List.contains(P->FGroupName, Cs))
            List.append(P->FGroupName);
}

void TZIPProjectList::LoadFromList(const TVHashedStringList &List, const QString &Prefix)
{
    LoadFromKeys(TStateKeys::FromLines(ProjectSchema(Prefix), List.Lines()));
}

void TZIPProjectList::LoadFromKeys(const TStateKeys &Keys)
{
    TOwningVisibleList<TZIPProject>::TResetScope Reset(FProjects);
    // Each project read is new: its identity is one no member holds.
    LoadRecords<TZIPProject>(
        Keys, [this](std::unique_ptr<TZIPProject> Project) { AddNewProject(std::move(Project)); });
}

void TZIPProjectList::SaveToList(TVHashedStringList &List, const QString &Prefix) const
{
    // Into an empty list every key is new and written once.
    TKeySink Sink(List, List.Count() == 0);
    SaveToKeys(Sink, Prefix);
}

void TZIPProjectList::SaveToKeys(TKeySink &Sink, const QString &Prefix) const
{
    // LoadRecords reads only the records numbered up to this count.
    Sink.Put(Prefix + QLatin1Char('N'), QString::number(Count()));
    SaveRecords(Sink, Prefix, FProjects.Items());
}

void CheckProjectCounts(const TStateKeys &Keys, const QString &FileName)
{
    // pkSourceFilesN names each project's own count, so each project's SourceFiles items are
    // checked against it, as the records are against Prefix + "N".
    CheckCounts(Keys, FileName, pkSourceFilesN);
}

bool TZIPProjectList::LoadFromFile(const QString &FileName, const QString &Prefix)
{
    return LoadStateFile(FileName, ProjectSchema(Prefix), [&](const TStateKeys &Keys) {
        // The check runs before LoadFromKeys, so a damaged file throws before any project is
        // replaced; a missing file returns false and leaves the list as it was.
        CheckProjectCounts(Keys, FileName);
        LoadFromKeys(Keys);
    });
}

void TZIPProjectList::SaveToFile(const QString &FileName, const QString &Prefix) const
{
    // True asks for a private file (mode 0600), since the file holds the stored passwords.
    SaveStateFile(FileName, true, [&](TKeySink &Sink) { SaveToKeys(Sink, Prefix); });
}
