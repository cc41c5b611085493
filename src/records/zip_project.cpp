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

QString Entry(const QString &P, const char *Key, int J)
{
    return P + QLatin1String(Key) + QLatin1Char('[') + QString::number(J) + QLatin1Char(']');
}

quint64 NewIdentity()
{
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
    Changed |= TakeEdit(&TZIPProject::FExcludeFiles, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FOutputFolder, Base, Edited, *this);
    Changed |= TakeEdit(&TZIPProject::FZIPFileName, Base, Edited, *this);
    // The stored form changes at every protection (a new nonce), so the password is
    // compared by what it opens to; an unopened one by its stored text.
    auto Password = [](const TZIPProject &P) {
        return std::tie(P.FZIPPassword, P.FPasswordUnavailable);
    };
    if (Password(Edited) != Password(Base) ||
        (Edited.FPasswordUnavailable && Edited.FZIPPasswordStored != Base.FZIPPasswordStored)) {
        Changed |= Password(*this) != Password(Edited) ||
                   (Edited.FPasswordUnavailable && FZIPPasswordStored != Edited.FZIPPasswordStored);
        FZIPPassword = Edited.FZIPPassword;
        FZIPPasswordStored = Edited.FZIPPasswordStored;
        FPasswordUnavailable = Edited.FPasswordUnavailable;
    }
    Changed |= TakeEdit(&TZIPProject::FOverwrite, Base, Edited, *this);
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
    if (Value == FZIPPassword && !FPasswordUnavailable)
        return;
    FZIPPassword = Value;
    FZIPPasswordStored.clear();
    FPasswordUnavailable = false;
}

bool TZIPProject::LoadFromList(const TVHashedStringList &List, const QString &P)
{
    return LoadFromKeys(TKeyIndex(List), P);
}

bool TZIPProject::LoadFromKeys(const TKeyIndex &Keys, const QString &P)
{
    auto Value = [&](const char *Key) { return Keys.Value(P + QLatin1String(Key)); };

    FProjectName = Value("ProjectName");
    if (FProjectName.isEmpty())
        return false;
    FGroupName = Value("GroupName");
    FVersion = Value("Version");
    FVerAutoInc = StrIsOne(Value("VerAutoInc"));
    FVerExtract = StrIsOne(Value("VerExtract"));
    FVerExtractMode = StrToIntDef(Value("VerExtractMode"), 0) == 1 ? TVerExtractMode::ExeFile
                                                                   : TVerExtractMode::RegExp;
    FVerRegExp = Value("VerRegExp");
    FVerFormat = Value("VerFormat");
    FVerFileName = Value("VerFileName");
    FSourceFolder = Value("SourceFolder");

    const int N = StrToIntDef(Value("SourceFilesN"), 0);
    for (int J : Keys.EntryNumbers(P + QLatin1String("SourceFiles["), QStringLiteral("]"), N)) {
        const QString Pattern = Keys.Value(Entry(P, "SourceFiles", J));
        if (Pattern.isEmpty())
            continue;
        FSources.append({Pattern, IsYes(Keys.Value(Entry(P, "SourceSubFolders", J))),
                         IsYes(Keys.Value(Entry(P, "SourceJunkPath", J))),
                         Keys.Value(Entry(P, "SourceRenames", J)),
                         Keys.Value(Entry(P, "SourceExcludes", J))});
    }

    FDeleteAddedFiles = StrIsOne(Value("DeleteAddedFiles"));
    FExcludeFiles = Value("ExcludeFiles");
    FOutputFolder = Value("OutputFolder");
    FZIPFileName = Value("ZIPFileName");

    // A value without the protected prefix is a password stored in plain text by an
    // older file: it is used as it is and goes out protected at the next save. A
    // protected value that cannot be opened here is kept exactly as it was.
    const QString Password = Value("ZIPPassword");
    if (SecretStore::IsProtected(Password)) {
        FZIPPasswordStored = Password;
        if (const auto Plain = SecretStore::Unprotect(Password))
            FZIPPassword = *Plain;
        else
            FPasswordUnavailable = true;
    } else {
        FZIPPassword = Password;
    }

    FOverwrite = StrIsOne(Value("Overwrite"));
    FChecked = StrIsOne(Value("Checked"));
    FVisible = Value("Visible") != QLatin1String("0");
    return true;
}

void TZIPProject::SaveToList(TVHashedStringList &List, const QString &P) const
{
    TKeySink Sink(List, false);
    SaveToKeys(Sink, P);
}

void TZIPProject::SaveToKeys(TKeySink &Sink, const QString &P) const
{
    auto Put = [&](const char *Key, const QString &V) { Sink.Put(P + QLatin1String(Key), V); };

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
    for (int I = 0; I < FSources.size(); ++I) {
        const TSourceEntry &Source = FSources.at(I);
        const int J = I + 1;
        Sink.Put(Entry(P, "SourceFiles", J), Source.Pattern);
        Sink.Put(Entry(P, "SourceSubFolders", J), YesNo(Source.SubFolders));
        Sink.Put(Entry(P, "SourceJunkPath", J), YesNo(Source.JunkPath));
        Sink.Put(Entry(P, "SourceRenames", J), Source.Rename);
        Sink.Put(Entry(P, "SourceExcludes", J), Source.Excludes);
    }
    Put("DeleteAddedFiles", BoolToStr(FDeleteAddedFiles));
    Put("ExcludeFiles", FExcludeFiles);
    Put("OutputFolder", FOutputFolder);
    Put("ZIPFileName", FZIPFileName);

    if (!FPasswordUnavailable && !FZIPPassword.isEmpty() && FZIPPasswordStored.isEmpty())
        FZIPPasswordStored = SecretStore::Protect(FZIPPassword);
    Put("ZIPPassword", HasPassword() ? FZIPPasswordStored : QString());

    Put("Overwrite", BoolToStr(FOverwrite));
    Put("Checked", BoolToStr(FChecked));
    Put("Visible", BoolToStr(FVisible));
}

// ---------------------------------------------------------------- TZIPProjectList

TZIPProjectList::~TZIPProjectList() = default;

TZIPProject *TZIPProjectList::FindProject(const QString &ProjectName) const
{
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
    if (Project && FindProjectByIdentity(Project->FIdentity))
        Project->RenewIdentity();
    return FProjects.Add(std::move(Project));
}

bool TZIPProjectList::ReplaceProject(TZIPProject *Project, std::unique_ptr<TZIPProject> &NewProject)
{
    if (IndexOf(Project) < 0 || !NewProject)
        return false;
    const TZIPProject *Holder = FindProjectByIdentity(NewProject->FIdentity);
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
    for (const auto &P : FProjects.Items())
        if (!P->FGroupName.isEmpty() && !List.contains(P->FGroupName, Cs))
            List.append(P->FGroupName);
}

void TZIPProjectList::LoadFromList(const TVHashedStringList &List, const QString &Prefix)
{
    LoadFromKeys(TKeyIndex(List), Prefix);
}

void TZIPProjectList::LoadFromKeys(const TKeyIndex &Keys, const QString &Prefix)
{
    TOwningVisibleList<TZIPProject>::TResetScope Reset(FProjects);
    LoadRecords<TZIPProject>(Keys, Prefix, [this](std::unique_ptr<TZIPProject> Project) {
        AddProject(std::move(Project));
    });
}

void TZIPProjectList::SaveToList(TVHashedStringList &List, const QString &Prefix) const
{
    // Into an empty list every key is new and written once.
    TKeySink Sink(List, List.Count() == 0);
    SaveToKeys(Sink, Prefix);
}

void TZIPProjectList::SaveToKeys(TKeySink &Sink, const QString &Prefix) const
{
    SaveRecords(Sink, Prefix, FProjects.Items());
}

void CheckProjectCounts(const TKeyIndex &Keys, const QString &FileName, const QString &Prefix)
{
    CheckCounts(Keys, FileName, Prefix,
                {QStringLiteral("SourceFiles"), QStringLiteral("SourceSubFolders"),
                 QStringLiteral("SourceJunkPath"), QStringLiteral("SourceRenames"),
                 QStringLiteral("SourceExcludes")},
                QStringLiteral("SourceFilesN"));
}

bool TZIPProjectList::LoadFromFile(const QString &FileName, const QString &Prefix)
{
    return LoadStateFile(FileName, [&](const TKeyIndex &Keys) {
        CheckProjectCounts(Keys, FileName, Prefix);
        LoadFromKeys(Keys, Prefix);
    });
}

void TZIPProjectList::SaveToFile(const QString &FileName, const QString &Prefix) const
{
    SaveStateFile(FileName, true, [&](TKeySink &Sink) { SaveToKeys(Sink, Prefix); });
}
