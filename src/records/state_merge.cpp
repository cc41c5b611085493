/*
 * Merges this process's changes to the projects and the register onto what the file holds now, and
 * makes the copies and snapshots that serve as Base. MergeProjects pairs Theirs with Base by name
 * and Base with Mine by identity. It carries each kept project's edits over with ApplyEdits, puts
 * in the projects added here, and reorders only when this process moved some. MergeRegister treats
 * entries as a multiset keyed by EntryKey: it counts how many of each key this process dropped or
 * added against Base, drops that many from Theirs and appends the additions. The inputs are only
 * read, and Result is cleared and rebuilt.
 */
#include "records/state_merge.h"

#include "records/out_zip_file.h"
#include "records/zip_project.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace
{

using TProjectPtr = std::unique_ptr<TZIPProject>;

// An index by identity; should two projects share one, QHash::insert leaves the later one in the
// map.
QHash<quint64, const TZIPProject *> ByIdentity(const TZIPProjectList &List)
{
    QHash<quint64, const TZIPProject *> Map;
    for (int I = 0; I < List.Count(); ++I)
        Map.insert(List.GetProject(I)->Identity(), List.GetProject(I));
    return Map;
}

// The first project of each name, as FindProject finds it.
QHash<QString, const TZIPProject *> ByName(const TZIPProjectList &List)
{
    QHash<QString, const TZIPProject *> Map;
    // Walking backwards lets an earlier project of a name replace a later one: with "A" at 0 and
    // 2, index 2 goes in first and index 0 overwrites it.
    for (int I = List.Count() - 1; I >= 0; --I)
        Map.insert(List.GetProject(I)->ProjectName(), List.GetProject(I));
    return Map;
}

// The identities of List that Other holds too, in the order of List.
std::vector<quint64> SharedOrder(const TZIPProjectList &List,
                                 const QHash<quint64, const TZIPProject *> &Other)
{
    std::vector<quint64> Order;
    for (int I = 0; I < List.Count(); ++I)
        if (Other.contains(List.GetProject(I)->Identity()))
            Order.push_back(List.GetProject(I)->Identity());
    return Order;
}

// A merged project, the identity of the project of Mine it stands for (0: none) and its
// place in Theirs (-1: none).
struct TMerged {
    TProjectPtr Project;
    quint64 MineIdentity = 0;
    int TheirsIndex = -1;
};

// The projects that stand for one of Mine take Mine's order among the places they hold.
void TakeMineOrder(std::vector<TMerged> &Out, const TZIPProjectList &Mine)
{
    // Only projects that stand for one of Mine move; those only Theirs holds (MineIdentity 0) keep
    // their places.
    QHash<quint64, TMerged *> Held;
    std::vector<size_t> Places;
    for (size_t I = 0; I < Out.size(); ++I)
        if (Out[I].MineIdentity != 0) {
            Held.insert(Out[I].MineIdentity, &Out[I]);
            Places.push_back(I);
        }
    std::vector<TMerged> Ordered;
    // Example: Out = [X(5), U(0), Y(7)] and Mine holds 7 before 5: Places is {0, 2}, Ordered is
    // [Y, X], and Out becomes [Y, U, X].
    for (int I = 0; I < Mine.Count(); ++I)
        if (TMerged *M = Held.value(Mine.GetProject(I)->Identity()))
            Ordered.push_back(std::move(*M));
    for (size_t I = 0; I < Places.size(); ++I)
        Out[Places[I]] = std::move(Ordered[I]);
}

QHash<QString, int> EntryCounts(const TRegisterSnapshot &List)
{
    QHash<QString, int> Counts;
    for (int I = 0; I < List.Count(); ++I)
        ++Counts[EntryKey(*List.GetZIPFile(I))];
    return Counts;
}

} // namespace

QString EntryKey(const TOutZIPFile &E)
{
    // The unit separator keeps the field bounds in the key: project "ab" with version "c" and
    // project "a" with version "bc" give different keys.
    const QChar Unit(0x1F);
    return E.ProjectName() + Unit + E.Version() + Unit + E.FileName() + Unit + E.ZIPFolder() +
           Unit + E.FileDate();
}

void CopyProjects(const TZIPProjectList &From, TZIPProjectList &To)
{
    To.Clear();
    for (int I = 0; I < From.Count(); ++I)
        To.AddNewProject(std::make_unique<TZIPProject>(*From.GetProject(I)));
}

void CopyRegister(const TOutZIPFileList &From, TOutZIPFileList &To)
{
    To.Clear();
    To.SetToday(From.Today());
    To.SetDateFilter(From.DateFilter());
    for (int I = 0; I < From.Count(); ++I)
        To.AddFile(std::make_unique<TOutZIPFile>(*From.GetZIPFile(I)));
}

void TRegisterSnapshot::Assign(const TOutZIPFileList &List)
{
    FDateFilter = List.DateFilter();
    FEntries.clear();
    FEntries.reserve(size_t(List.Count()));
    for (int I = 0; I < List.Count(); ++I)
        FEntries.push_back(*List.GetZIPFile(I));
}

void TRegisterSnapshot::CopyTo(TOutZIPFileList &To) const
{
    To.Clear();
    To.SetToday(FToday);
    To.SetDateFilter(FDateFilter);
    for (const TOutZIPFile &Entry : FEntries)
        To.AddFile(std::make_unique<TOutZIPFile>(Entry));
}

void MergeProjects(const TZIPProjectList &Base, const TZIPProjectList &Mine,
                   const TZIPProjectList &Theirs, TZIPProjectList &Result,
                   std::vector<TMergeOrigin> *Origins)
{
    const auto BaseIds = ByIdentity(Base);
    const auto MineIds = ByIdentity(Mine);
    const auto BaseNames = ByName(Base);

    std::vector<TMerged> Out;
    QHash<QString, size_t> Unknown; // projects of Theirs this process never knew, by name
    QSet<quint64> Matched;          // projects of Base found in Theirs
    // Each project of Theirs is paired with Base's first project of its name. When Mine no longer
    // holds that project's identity, this process removed it and it is dropped.
    for (int I = 0; I < Theirs.Count(); ++I) {
        const TZIPProject *T = Theirs.GetProject(I);
        auto Copy = std::make_unique<TZIPProject>(*T);
        const TZIPProject *B = BaseNames.value(T->ProjectName());
        // A second project of the same name (a file edited by hand) is not the one
        // this process knew; it is kept as it is.
        if (B && Matched.contains(B->Identity()))
            B = nullptr;
        if (B)
            Matched.insert(B->Identity());
        if (!B) {
            // Unknown keeps the last such project of a name, by its index in Out, so an added
            // project of Mine with that name can take its place below.
            Unknown.insert(T->ProjectName(), Out.size());
            Out.push_back({std::move(Copy), 0, I});
            continue;
        }
        const TZIPProject *M = MineIds.value(B->Identity());
        if (!M)
            continue; // removed here
        Copy->ApplyEdits(*B, *M);
        Out.push_back({std::move(Copy), M->Identity(), I});
    }
    // Projects of Mine whose identity Base lacks were added here. The MineIdentity test keeps a
    // second added project of one name from overwriting the first; it is appended instead.
    for (int I = 0; I < Mine.Count(); ++I) {
        const TZIPProject *M = Mine.GetProject(I);
        if (BaseIds.contains(M->Identity()))
            continue;
        TMerged Added{std::make_unique<TZIPProject>(*M), M->Identity(), -1};
        const auto Same = Unknown.constFind(M->ProjectName());
        if (Same != Unknown.constEnd() && Out[*Same].MineIdentity == 0)
            Out[*Same] = std::move(Added);
        else
            Out.push_back(std::move(Added));
    }
    // One side lists the shared projects in Mine's order and the other in Base's order, so the two
    // differ only when this process moved some. Otherwise Theirs' order stands, keeping any move
    // another process saved.
    if (SharedOrder(Mine, BaseIds) != SharedOrder(Base, MineIds))
        TakeMineOrder(Out, Mine);

    // Identities are unique: those of Theirs are new (it was just read), and Mine's
    // were made before it.
    Result.Clear();
    if (Origins)
        Origins->clear();
    for (TMerged &M : Out) {
        Result.AddNewProject(std::move(M.Project));
        if (Origins)
            Origins->push_back({M.MineIdentity, M.TheirsIndex});
    }
}

void MergeRegister(const TRegisterSnapshot &Base, const TOutZIPFileList &Mine,
                   const TOutZIPFileList &Theirs, TOutZIPFileList &Result)
{
    const QHash<QString, int> BaseCounts = EntryCounts(Base);
    QHash<QString, int> Removed = BaseCounts;
    QHash<QString, bool> Checks; // check marks changed here
    QHash<QString, bool> BaseChecked;
    for (int I = 0; I < Base.Count(); ++I)
        BaseChecked.insert(EntryKey(*Base.GetZIPFile(I)), Base.GetZIPFile(I)->Checked());
    std::vector<const TOutZIPFile *> Added;
    QHash<QString, int> Seen;
    // Mine's occurrences of a key, up to Base's count, use up Removed, and the rest are added.
    // Example: Base holds K twice and Mine once, so Removed[K] ends at 1; had Mine held K three
    // times, the third would go to Added.
    for (int I = 0; I < Mine.Count(); ++I) {
        const TOutZIPFile *M = Mine.GetZIPFile(I);
        const QString Key = EntryKey(*M);
        if (++Seen[Key] > BaseCounts.value(Key))
            Added.push_back(M);
        else
            --Removed[Key];
        // BaseChecked holds the mark of the last Base entry with the key. A differing mark in Mine
        // is later applied to every Theirs entry of that key.
        const auto B = BaseChecked.constFind(Key);
        if (B != BaseChecked.constEnd() && *B != M->Checked())
            Checks.insert(Key, M->Checked());
    }

    Result.Clear();
    Result.SetToday(Mine.Today());
    Result.SetDateFilter(Mine.DateFilter() != Base.DateFilter() ? Mine.DateFilter()
                                                                : Theirs.DateFilter());
    for (int I = 0; I < Theirs.Count(); ++I) {
        const TOutZIPFile *T = Theirs.GetZIPFile(I);
        const QString Key = EntryKey(*T);
        // operator[] yields 0 for a key Base never had, so such entries are kept. With Removed[K]
        // at 1 and K three times in Theirs, the first is dropped and the other two are kept.
        int &Gone = Removed[Key];
        if (Gone > 0) {
            --Gone;
            continue;
        }
        auto Copy = std::make_unique<TOutZIPFile>(*T);
        if (Checks.contains(Key))
            Copy->SetChecked(Checks.value(Key));
        Result.AddFile(std::move(Copy));
    }
    for (const TOutZIPFile *M : Added)
        Result.AddFile(std::make_unique<TOutZIPFile>(*M));
}
