#include "records/zip_project.h"

#include "records/state_keys.h"
#include "settings/hashed_string_list.h"
#include "settings/secret_store.h"

#include <algorithm>

namespace
{

const QString Yes = QStringLiteral("Yes");
const QString No = QStringLiteral("No");

QString YesNo(const QString &Stored)
{
    return Stored.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ? Yes : No;
}

QString Entry(const QString &P, const char *Key, int J)
{
    return P + QLatin1String(Key) + QLatin1Char('[') + QString::number(J) + QLatin1Char(']');
}

} // namespace

// ---------------------------------------------------------------- TZIPProject

TZIPProject::TZIPProject() = default;

TZIPProject::TZIPProject(const TZIPProject *Project)
{
    if (Project)
        Assign(*Project);
}

void TZIPProject::Clear()
{
    FProjectName.clear();
    FGroupName.clear();
    FVersion.clear();
    FVerAutoInc = false;
    FVerExtract = false;
    FVerExtractMode = vemRegExp;
    FVerRegExp.clear();
    FVerFormat.clear();
    FVerFileName.clear();
    FSourceFolder.clear();
    FSourceFiles.clear();
    FSourceSubFolders.clear();
    FSourceJunkPath.clear();
    FSourceRenames.clear();
    FSourceExcludes.clear();
    FDeleteAddedFiles = false;
    FExcludeFiles.clear();
    FOutputFolder.clear();
    FZIPFileName.clear();
    FZIPPassword.clear();
    FZIPPasswordStored.clear();
    FPasswordUnavailable = false;
    FOverwrite = false;
    FChecked = false;
    FVisible = true;
}

void TZIPProject::Assign(const TZIPProject &Project)
{
    if (&Project == this)
        return;
    FProjectName = Project.FProjectName;
    FGroupName = Project.FGroupName;
    FVersion = Project.FVersion;
    FVerAutoInc = Project.FVerAutoInc;
    FVerExtract = Project.FVerExtract;
    FVerExtractMode = Project.FVerExtractMode;
    FVerRegExp = Project.FVerRegExp;
    FVerFormat = Project.FVerFormat;
    FVerFileName = Project.FVerFileName;
    FSourceFolder = Project.FSourceFolder;
    FSourceFiles = Project.FSourceFiles;
    FSourceSubFolders = Project.FSourceSubFolders;
    FSourceJunkPath = Project.FSourceJunkPath;
    FSourceRenames = Project.FSourceRenames;
    FSourceExcludes = Project.FSourceExcludes;
    FDeleteAddedFiles = Project.FDeleteAddedFiles;
    FExcludeFiles = Project.FExcludeFiles;
    FOutputFolder = Project.FOutputFolder;
    FZIPFileName = Project.FZIPFileName;
    FZIPPassword = Project.FZIPPassword;
    FZIPPasswordStored = Project.FZIPPasswordStored;
    FPasswordUnavailable = Project.FPasswordUnavailable;
    FOverwrite = Project.FOverwrite;
    FChecked = Project.FChecked;
    FVisible = Project.FVisible;
}

void TZIPProject::AddSource(const QString &Pattern, bool SubFolders, bool JunkPath,
                            const QString &Rename, const QString &Excludes)
{
    FSourceFiles.append(Pattern);
    FSourceSubFolders.append(SubFolders ? Yes : No);
    FSourceJunkPath.append(JunkPath ? Yes : No);
    FSourceRenames.append(Rename);
    FSourceExcludes.append(Excludes);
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
    FVerExtractMode = StrToIntDef(Value("VerExtractMode"), 0) == 1 ? vemExeFile : vemRegExp;
    FVerRegExp = Value("VerRegExp");
    FVerFormat = Value("VerFormat");
    FVerFileName = Value("VerFileName");
    FSourceFolder = Value("SourceFolder");

    const int N = StrToIntDef(Value("SourceFilesN"), 0);
    for (int J : Keys.EntryNumbers(P + QLatin1String("SourceFiles["), QStringLiteral("]"), N)) {
        const QString Pattern = Keys.Value(Entry(P, "SourceFiles", J));
        if (Pattern.isEmpty())
            continue;
        FSourceFiles.append(Pattern);
        FSourceSubFolders.append(YesNo(Keys.Value(Entry(P, "SourceSubFolders", J))));
        FSourceJunkPath.append(YesNo(Keys.Value(Entry(P, "SourceJunkPath", J))));
        FSourceRenames.append(Keys.Value(Entry(P, "SourceRenames", J)));
        FSourceExcludes.append(Keys.Value(Entry(P, "SourceExcludes", J)));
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
    Put("SourceFilesN", QString::number(FSourceFiles.size()));
    // The lists are parallel; an item missing from a shorter one reads as empty.
    auto Item = [](const QStringList &L, int I) { return I < L.size() ? L.at(I) : QString(); };
    for (int I = 0; I < FSourceFiles.size(); ++I) {
        const int J = I + 1;
        Sink.Put(Entry(P, "SourceFiles", J), FSourceFiles.at(I));
        Sink.Put(Entry(P, "SourceSubFolders", J), Item(FSourceSubFolders, I));
        Sink.Put(Entry(P, "SourceJunkPath", J), Item(FSourceJunkPath, I));
        Sink.Put(Entry(P, "SourceRenames", J), Item(FSourceRenames, I));
        Sink.Put(Entry(P, "SourceExcludes", J), Item(FSourceExcludes, I));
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

TZIPProjectList::~TZIPProjectList()
{
    Clear();
}

int TZIPProjectList::CheckedCount() const
{
    return int(
        std::count_if(FList.begin(), FList.end(), [](const auto &P) { return P->FChecked; }));
}

int TZIPProjectList::CheckedVisibleCount() const
{
    return int(std::count_if(FVisibleList.begin(), FVisibleList.end(),
                             [](const TZIPProject *P) { return P->FChecked; }));
}

int TZIPProjectList::IndexOf(const TZIPProject *Project) const
{
    for (size_t I = 0; I < FList.size(); ++I)
        if (FList[I].get() == Project)
            return int(I);
    return -1;
}

int TZIPProjectList::VisibleIndexOf(const TZIPProject *Project) const
{
    const auto It = std::find(FVisibleList.begin(), FVisibleList.end(), Project);
    return It == FVisibleList.end() ? -1 : int(It - FVisibleList.begin());
}

int TZIPProjectList::AddProject(std::unique_ptr<TZIPProject> Project)
{
    if (!Project)
        return -1;
    TZIPProject *P = Project.get();
    FList.push_back(std::move(Project));
    if (P->FVisible)
        FVisibleList.push_back(P);
    return Count() - 1;
}

TZIPProject *TZIPProjectList::FindProject(const QString &ProjectName) const
{
    for (const auto &P : FList)
        if (P->FProjectName == ProjectName)
            return P.get();
    return nullptr;
}

bool TZIPProjectList::ReplaceProject(TZIPProject *Project, std::unique_ptr<TZIPProject> &NewProject)
{
    const int Index = IndexOf(Project);
    if (Index < 0 || !NewProject)
        return false;
    TZIPProject *New = NewProject.get();
    const auto VisibleIt = std::find(FVisibleList.begin(), FVisibleList.end(), Project);
    if (VisibleIt != FVisibleList.end()) {
        if (New->FVisible)
            *VisibleIt = New;
        else
            FVisibleList.erase(VisibleIt);
    } else if (New->FVisible) {
        FVisibleList.push_back(New);
    }
    FList[size_t(Index)] = std::move(NewProject); // frees Project
    return true;
}

void TZIPProjectList::RemoveVisible(TZIPProject *Project)
{
    const auto It = std::find(FVisibleList.begin(), FVisibleList.end(), Project);
    if (It != FVisibleList.end())
        FVisibleList.erase(It);
}

void TZIPProjectList::RemoveProject(TZIPProject *Project)
{
    const int Index = IndexOf(Project);
    if (Index < 0)
        return;
    RemoveVisible(Project);
    FList.erase(FList.begin() + Index);
}

void TZIPProjectList::RemoveCheckedVisible()
{
    for (int I = Count() - 1; I >= 0; --I) {
        TZIPProject *P = FList[size_t(I)].get();
        if (P->FVisible && P->FChecked) {
            RemoveVisible(P);
            FList.erase(FList.begin() + I);
        }
    }
}

// Takes the item at From out and puts it in at To, so that it lands before the item
// that held To when moving up and after it when moving down.
template <typename V> static void MoveItem(V &Vector, int From, int To)
{
    auto Item = std::move(Vector[size_t(From)]);
    Vector.erase(Vector.begin() + From);
    Vector.insert(Vector.begin() + To, std::move(Item));
}

void TZIPProjectList::MoveProject(TZIPProject *Project, TZIPProject *ToProject)
{
    const int From = IndexOf(Project);
    const int To = IndexOf(ToProject);
    if (From < 0 || To < 0 || From == To)
        return;
    MoveItem(FList, From, To);
    if (!Project->FVisible)
        return;
    const int VisibleFrom = VisibleIndexOf(Project);
    const int VisibleTo = VisibleIndexOf(ToProject);
    if (VisibleFrom >= 0 && VisibleTo >= 0 && VisibleFrom != VisibleTo)
        MoveItem(FVisibleList, VisibleFrom, VisibleTo);
}

void TZIPProjectList::CheckAll()
{
    for (TZIPProject *P : FVisibleList)
        P->FChecked = true;
}

void TZIPProjectList::UnCheckAll()
{
    for (const auto &P : FList)
        P->FChecked = false;
}

void TZIPProjectList::SetProjectVisibility(TZIPProject *Project, bool Visible)
{
    if (!Project || Project->FVisible == Visible || IndexOf(Project) < 0)
        return;
    Project->FVisible = Visible;
    if (Visible) {
        FVisibleList.push_back(Project);
    } else {
        RemoveVisible(Project);
        Project->FChecked = false;
    }
}

void TZIPProjectList::FillListOfGroups(QStringList &List, Qt::CaseSensitivity Cs) const
{
    for (const auto &P : FList)
        if (!P->FGroupName.isEmpty() && !List.contains(P->FGroupName, Cs))
            List.append(P->FGroupName);
}

void TZIPProjectList::Clear()
{
    FVisibleList.clear();
    FList.clear();
}

void TZIPProjectList::LoadFromList(const TVHashedStringList &List, const QString &Prefix)
{
    LoadFromKeys(TKeyIndex(List), Prefix);
}

void TZIPProjectList::LoadFromKeys(const TKeyIndex &Keys, const QString &Prefix)
{
    const int N = StrToIntDef(Keys.Value(Prefix + QLatin1Char('N')), 0);
    const QString Head = Prefix + QLatin1Char('[');
    for (int I : Keys.EntryNumbers(Head, QStringLiteral("].ProjectName"), N)) {
        auto Project = std::make_unique<TZIPProject>();
        if (Project->LoadFromKeys(Keys, Head + QString::number(I) + QLatin1String("].")))
            AddProject(std::move(Project));
    }
}

void TZIPProjectList::SaveToList(TVHashedStringList &List, const QString &Prefix) const
{
    // Into an empty list every key is new and written once.
    TKeySink Sink(List, List.Count() == 0);
    SaveToKeys(Sink, Prefix);
}

void TZIPProjectList::SaveToKeys(TKeySink &Sink, const QString &Prefix) const
{
    Sink.Put(Prefix + QLatin1Char('N'), QString::number(Count()));
    for (int I = 0; I < Count(); ++I)
        FList[size_t(I)]->SaveToKeys(Sink, Prefix + QLatin1Char('[') + QString::number(I + 1) +
                                               QLatin1String("]."));
}

bool TZIPProjectList::LoadFromFile(const QString &FileName, const QString &Prefix)
{
    TVHashedStringList List(256);
    if (!ReadStateFile(List, FileName))
        return false;
    LoadFromList(List, Prefix);
    return true;
}

void TZIPProjectList::SaveToFile(const QString &FileName, const QString &Prefix) const
{
    TVHashedStringList List(256);
    SaveToList(List, Prefix);
    List.SaveToFile(FileName, true);
}
