// Three-way merges of projects and register entries: what this process changed since it
// read the file, applied onto what the file holds now.
#include "records/out_zip_file.h"
#include "records/state_merge.h"
#include "records/zip_project.h"
#include "support/source_entry_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Keeps the raw pointer before the std::move, since P is empty afterwards; the list owns the
// project and scenes edit it through this pointer.
TZIPProject *Add(TZIPProjectList &List, const QString &Name, const QString &Version = "1")
{
    auto P = std::make_unique<TZIPProject>();
    P->SetProjectName(Name);
    P->SetVersion(Version);
    TZIPProject *Raw = P.get();
    List.AddProject(std::move(P));
    return Raw;
}

// "Name:Version" of every project in order.
QStringList Describe(const TZIPProjectList &List)
{
    // Results are compared with EXPECT_EQ against a QStringList, so both the content and the order
    // of the merged list are checked.
    QStringList Out;
    for (int I = 0; I < List.Count(); ++I)
        Out << List.GetProject(I)->ProjectName() + ":" + List.GetProject(I)->Version();
    return Out;
}

// Base holds A, B and C; Mine starts as a copy of it (same identities), Theirs as a
// copy with identities of its own, as if read from the file again.
struct TScene {
    // Base is the state read earlier, Mine is this process's edited copy, Theirs is what the file
    // holds now, and Result receives the merge.
    TZIPProjectList Base, Mine, Theirs, Result;
    TScene()
    {
        for (const char *Name : {"A", "B", "C"})
            Add(Base, Name);
        // Sharing Base's identities is what lets the merge still match Mine's A after a rename, as
        // the A2 row shows.
        CopyProjects(Base, Mine);
        // Theirs' projects have identities of their own, so in these rows the pairing of Theirs
        // with Base cannot rest on identity.
        for (const char *Name : {"A", "B", "C"})
            Add(Theirs, Name);
    }
    // FindProject returns the first exact match; every row asks only for names the scene holds.
    TZIPProject *MineOf(const QString &Name) { return Mine.FindProject(Name); }
    TZIPProject *TheirsOf(const QString &Name) { return Theirs.FindProject(Name); }
};

TEST(MergeProjects, AppliesOnlyWhatThisProcessChanged)
{
    // Table of scenarios: each row's Change edits a fresh scene, and Expected is the merged list
    // in "Name:Version" form.
    struct Row {
        const char *Name;
        std::function<void(TScene &)> Change;
        QStringList Expected;
    };
    const std::vector<Row> Rows = {
        {"nothing changed anywhere", [](TScene &) {}, {"A:1", "B:1", "C:1"}},
        {"versions of different projects",
         [](TScene &S) {
             // A changed only here and B only there, so both edits survive: A:2, B:5.
             S.MineOf("A")->SetVersion("2");
             S.TheirsOf("B")->SetVersion("5");
         },
         {"A:2", "B:5", "C:1"}},
        {"the other's edit of a project this one did not change stays",
         [](TScene &S) { S.TheirsOf("A")->SetVersion("9"); },
         {"A:9", "B:1", "C:1"}},
        {"removed here, edited there: removed",
         [](TScene &S) {
             // B is gone from Mine and untouched in Theirs, so it is dropped; the version 3 that
             // Theirs gave C is kept.
             S.Mine.RemoveProject(S.MineOf("B"));
             S.TheirsOf("C")->SetVersion("3");
         },
         {"A:1", "C:3"}},
        {"removed there, edited here: stays removed",
         [](TScene &S) {
             // B is missing from Theirs but edited in Mine; the expected A:1, C:1 shows that the
             // removal there outweighs the edit here.
             S.Theirs.RemoveProject(S.TheirsOf("B"));
             S.MineOf("B")->SetVersion("7");
         },
         {"A:1", "C:1"}},
        {"added on both sides: theirs first, then mine",
         [](TScene &S) {
             // Each side adds a project; new ones follow the known projects, with Theirs' T before
             // Mine's M.
             Add(S.Mine, "M");
             Add(S.Theirs, "T");
         },
         {"A:1", "B:1", "C:1", "T:1", "M:1"}},
        {"added on both sides under one name: mine replaces it in place",
         [](TScene &S) {
             // Both sides add N: the result holds Mine's version at the place Theirs gave it,
             // before T.
             Add(S.Mine, "N", "mine");
             Add(S.Theirs, "N", "theirs");
             Add(S.Theirs, "T");
         },
         {"A:1", "B:1", "C:1", "N:mine", "T:1"}},
        {"renamed here, version bumped there",
         [](TScene &S) {
             // The rename here and the version bump there touch different fields, so both apply:
             // A2:4.
             S.MineOf("A")->SetProjectName("A2");
             S.TheirsOf("A")->SetVersion("4");
         },
         {"A2:4", "B:1", "C:1"}},
        {"moved here: C first; the other's new project keeps its place",
         [](TScene &S) {
             // Mine's order C, A, B is taken; T, new in Theirs, follows the known projects.
             S.Mine.MoveProject(S.MineOf("C"), S.MineOf("A"));
             Add(S.Theirs, "T");
         },
         {"C:1", "A:1", "B:1", "T:1"}},
        {"a second project of a known name there is kept as it is",
         [](TScene &S) {
             // Theirs now holds two B's: the one it had from the start takes Mine's version 2,
             // while the twin keeps its version and follows it.
             Add(S.Theirs, "B", "twin");
             S.Mine.MoveProject(S.MineOf("C"), S.MineOf("A"));
             S.MineOf("B")->SetVersion("2");
         },
         {"C:1", "A:1", "B:2", "B:twin"}},
        {"moved there and nothing moved here: their order",
         [](TScene &S) { S.Theirs.MoveProject(S.TheirsOf("C"), S.TheirsOf("A")); },
         {"C:1", "A:1", "B:1"}},
    };
    // Each row builds a new TScene, so no change from one row reaches another.
    for (const Row &R : Rows) {
        TScene S;
        R.Change(S);
        MergeProjects(S.Base, S.Mine, S.Theirs, S.Result);
        // The row name labels the failing case in the test output.
        EXPECT_EQ(Describe(S.Result), R.Expected) << R.Name;
    }
}

TEST(MergeProjects, EditsGoFieldByField)
{
    TScene S;
    // Mine and Theirs change disjoint fields of A; picking either whole project would lose three
    // of the six changes, so all six must appear in the result.
    S.MineOf("A")->SetOutputFolder("/mine");
    S.MineOf("A")->AddSource("*.txt", true, false);
    S.MineOf("A")->SetChecked(true);
    S.TheirsOf("A")->SetVersion("8");
    S.TheirsOf("A")->SetGroupName("Theirs");
    S.TheirsOf("A")->SetZIPPassword("their password");
    MergeProjects(S.Base, S.Mine, S.Theirs, S.Result);
    const TZIPProject *A = S.Result.FindProject("A");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->OutputFolder(), "/mine");
    // The braced entry leaves its other TSourceEntry fields at their defaults, which must equal
    // what AddSource stored with junk path false.
    EXPECT_EQ(A->Sources(), (QList<TSourceEntry>{{"*.txt", true}}));
    EXPECT_TRUE(A->Checked());
    EXPECT_EQ(A->Version(), "8");
    EXPECT_EQ(A->GroupName(), "Theirs");
    EXPECT_EQ(A->ZIPPassword(), "their password");
}

// Each entry gets the same fixed date, so entries with equal project and file name differ in
// nothing this builder sets.
std::unique_ptr<TOutZIPFile> OutZip(const QString &Project, const QString &File)
{
    auto E = std::make_unique<TOutZIPFile>();
    E->SetProjectName(Project);
    E->SetFileName(File);
    E->SetFileDate(QDate(2026, 1, 2));
    return E;
}

// A "*" marks a checked entry, so check marks take part in the comparison.
QStringList Files(const TOutZIPFileList &List)
{
    QStringList Out;
    for (int I = 0; I < List.Count(); ++I)
        Out << List.GetZIPFile(I)->FileName() + (List.GetZIPFile(I)->Checked() ? "*" : "");
    return Out;
}

TEST(MergeRegister, KeepsWhatOthersAddedAndAppliesWhatThisProcessAddedOrRemoved)
{
    // Base holds two equal "twice.zip" entries, so the merge must count duplicates instead of
    // collapsing them.
    TOutZIPFileList Base, Mine, Theirs, Result;
    for (const char *F : {"old.zip", "twice.zip", "twice.zip", "gone.zip"})
        Base.AddFile(OutZip("P", F));
    CopyRegister(Base, Theirs);
    CopyRegister(Base, Mine);
    // Here: one of two equal entries and "gone" removed, "old" checked, two runs added.
    Mine.RemoveFile(Mine.GetZIPFile(3));
    Mine.RemoveFile(Mine.GetZIPFile(2));
    // Index 0 is "old.zip", which the result must show as checked.
    Mine.GetZIPFile(0)->SetChecked(true);
    Mine.AddFile(OutZip("P", "mine-1.zip"));
    Mine.AddFile(OutZip("P", "mine-2.zip"));
    // There: another run added its own, and the filter changed.
    Theirs.AddFile(OutZip("Q", "theirs.zip"));
    Theirs.SetDateFilter(dfThisYear);

    MergeRegister(TRegisterSnapshot(Base), Mine, Theirs, Result);
    // old.zip is checked from Mine, one twice.zip survives because Mine removed only one of the
    // two, and gone.zip is dropped; theirs.zip comes before this run's two additions.
    EXPECT_EQ(Files(Result),
              QStringList({"old.zip*", "twice.zip", "theirs.zip", "mine-1.zip", "mine-2.zip"}));
    EXPECT_EQ(Result.DateFilter(), dfThisYear) << "this process did not change the filter";
}

// The base of the next merge is what was loaded: later changes of the live list (a check
// mark, an edited or removed entry) must not reach it, nor those of its copies back.
TEST(RegisterSnapshot, StaysAsTakenWhenTheListChanges)
{
    TOutZIPFileList Live;
    Live.SetToday(QDate(2026, 1, 2));
    for (const char *F : {"a.zip", "b.zip", "c.zip"})
        Live.AddFile(OutZip("P", F));
    Live.SetDateFilter(dfThisYear);
    // The snapshot is taken after the entries and the filter are set, so those are what it must
    // keep.
    const TRegisterSnapshot Base(Live);
    // Four kinds of later change to the live list: a check mark, a renamed entry, a removal and a
    // new filter.
    Live.GetZIPFile(0)->SetChecked(true);
    Live.GetZIPFile(1)->SetFileName("renamed.zip");
    Live.RemoveFile(Live.GetZIPFile(2));
    Live.SetDateFilter(dfToday);

    TOutZIPFileList Copy;
    Base.CopyTo(Copy);
    EXPECT_EQ(Files(Copy), QStringList({"a.zip", "b.zip", "c.zip"}));
    EXPECT_EQ(Copy.DateFilter(), dfThisYear);
    // The snapshot also keeps the list's Today value, not only its entries and filter.
    EXPECT_EQ(Copy.Today(), QDate(2026, 1, 2));
    // OutZip sets no version, so the empty version in the snapshot shows that this edit of the
    // copy did not reach it.
    Copy.GetZIPFile(1)->SetVersion("9");
    EXPECT_TRUE(Base.GetZIPFile(1)->Version().isEmpty());
}

} // namespace
