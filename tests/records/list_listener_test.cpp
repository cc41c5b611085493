// The lists tell their listeners every change of the visible order. A mirror that
// follows only the notifications, as an item model does, must always show what the
// list shows; the pairs must come in order and never overlap.
#include "records/list_listener.h"
#include "records/out_zip_file.h"
#include "records/state_text.h"
#include "records/zip_project.h"
#include "support/project_lists.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Keeps a copy of the visible names, changed only as the notifications say.
class TMirror : public TListListener
{
  public:
    explicit TMirror(std::function<QString(int)> NameAt) : FNameAt(std::move(NameAt)) {}

    QStringList Rows;
    QStringList Events;
    bool Broken = false; // a call out of its pair

    void RowsAboutToBeInserted(int First, int Last) override { Open("insert", First, Last); }
    void RowsInserted(int First, int Last) override
    {
        Close("insert", First, Last);
        for (int Row = First; Row <= Last; ++Row)
            Rows.insert(Row, FNameAt(Row));
    }
    void RowsAboutToBeRemoved(int First, int Last) override
    {
        Open("remove", First, Last);
        for (int Row = First; Row <= Last; ++Row)
            if (Row >= Rows.size() || Rows[Row] != FNameAt(Row))
                Broken = true; // the rows must still be there
    }
    void RowsRemoved(int First, int Last) override
    {
        Close("remove", First, Last);
        Rows.remove(First, Last - First + 1);
    }
    void RowAboutToBeMoved(int From, int To) override { Open("move", From, To); }
    void RowMoved(int From, int To) override
    {
        Close("move", From, To);
        Rows.move(From, To);
    }
    void RowsChanged(int First, int Last) override
    {
        Broken |= !FOpen.isEmpty();
        Events << QStringLiteral("changed %1-%2").arg(First).arg(Last);
        for (int Row = First; Row <= Last; ++Row)
            Rows[Row] = FNameAt(Row);
    }
    void AboutToReset() override { Open("reset", 0, 0); }
    void Reset() override
    {
        Close("reset", 0, 0);
        Rows.clear();
        for (int Row = 0; !FNameAt(Row).isNull(); ++Row)
            Rows << FNameAt(Row);
    }

  private:
    void Open(const char *What, int A, int B)
    {
        Broken |= !FOpen.isEmpty();
        FOpen = QStringLiteral("%1 %2-%3").arg(What).arg(A).arg(B);
    }
    void Close(const char *What, int A, int B)
    {
        const QString Call = QStringLiteral("%1 %2-%3").arg(What).arg(A).arg(B);
        Broken |= FOpen != Call;
        FOpen.clear();
        Events << (What == QLatin1String("reset") ? QStringLiteral("reset") : Call);
    }

    std::function<QString(int)> FNameAt;
    QString FOpen;
};

QStringList VisibleRows(const TZIPProjectList &List)
{
    QStringList Result;
    for (int I = 0; I < List.VisibleCount(); ++I)
        Result << List.GetVisibleProject(I)->ProjectName() + "/" +
                      List.GetVisibleProject(I)->Version();
    return Result;
}

class ProjectListListener : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *Name : {"A", "B", "C", "D"})
            Projects.AddProject(NamedProject(Name));
        Projects.AddListener(&Mirror);
        Mirror.Rows = VisibleRows(Projects);
    }
    void TearDown() override { Projects.RemoveListener(&Mirror); }

    // The mirror shows what the list shows, and every pair was whole.
    void ExpectInStep(const QStringList &Events)
    {
        EXPECT_EQ(Mirror.Rows, VisibleRows(Projects));
        EXPECT_EQ(Mirror.Events, Events);
        EXPECT_FALSE(Mirror.Broken);
        Mirror.Events.clear();
    }

    TZIPProject *At(int I) const { return Projects.GetProject(I); }

    TZIPProjectList Projects;
    TMirror Mirror{[this](int Row) {
        return Row < Projects.VisibleCount() ? Projects.GetVisibleProject(Row)->ProjectName() +
                                                   "/" + Projects.GetVisibleProject(Row)->Version()
                                             : QString();
    }};
};

TEST_F(ProjectListListener, EachOperationIsToldAsTheRowsItChanges)
{
    Projects.AddProject(NamedProject("E"));
    ExpectInStep({"insert 4-4"});
    Projects.SetProjectVisibility(At(1), false); // B leaves row 1
    ExpectInStep({"remove 1-1"});
    Projects.SetProjectVisibility(At(1), true); // and comes back at the end
    ExpectInStep({"insert 4-4"});
    Projects.MoveProject(At(0), At(2)); // A onto C: view A C D E B becomes C A D E B
    ExpectInStep({"move 0-1"});
    Projects.SetProjectChecked(At(3), true);
    Projects.SetProjectChecked(At(3), true); // unchanged: nothing told
    ExpectInStep({"changed 2-2"});
    EXPECT_TRUE(Projects.ApplyVersion(At(3)->Identity(), "1.0"));
    ExpectInStep({"changed 2-2"});
    Projects.RemoveProject(At(4)); // E
    ExpectInStep({"remove 3-3"});
    Projects.CheckAll();
    ExpectInStep({"changed 0-3"});
    Projects.UnCheckAll();
    ExpectInStep({"changed 0-3"});
    Projects.Clear();
    ExpectInStep({"reset"});
}

TEST_F(ProjectListListener, ReplacingKeepsTheRowOrMovesItInOrOut)
{
    auto Edited = std::make_unique<TZIPProject>(*At(1));
    Edited->SetVersion("2");
    ASSERT_TRUE(Projects.ReplaceProject(At(1), Edited)); // B keeps row 1
    ExpectInStep({"changed 1-1"});

    Projects.SetProjectVisibility(At(2), false);
    ExpectInStep({"remove 2-2"});
    auto HiddenCopy = std::make_unique<TZIPProject>(*At(2)); // C, hidden like its original
    auto Shown = NamedProject("X");
    ASSERT_TRUE(Projects.ReplaceProject(At(2), Shown)); // hidden C gives way to visible X
    ExpectInStep({"insert 3-3"});
    ASSERT_TRUE(Projects.ReplaceProject(At(3), HiddenCopy)); // visible D gives way to hidden C
    ExpectInStep({"remove 2-2"});
    EXPECT_EQ(VisibleRows(Projects), QStringList({"A/", "B/2", "X/"}));
}

TEST_F(ProjectListListener, PruningTellsEachRunOfAdjacentRowsFromTheEnd)
{
    Projects.AddProject(NamedProject("E"));
    Projects.AddProject(NamedProject("F"));
    ExpectInStep({"insert 4-4", "insert 5-5"});
    for (int I : {0, 1, 3, 5})
        At(I)->SetChecked(true);
    Projects.RemoveCheckedVisible();
    ExpectInStep({"remove 5-5", "remove 3-3", "remove 0-1"});
    EXPECT_EQ(VisibleRows(Projects), QStringList({"C/", "E/"}));
}

TEST_F(ProjectListListener, LoadingIsOneReset)
{
    Projects.LoadFromList(*ListOf({"ZIPProjectsN=2", "ZIPProjects[1].ProjectName=L1",
                                   "ZIPProjects[2].ProjectName=L2"}),
                          "ZIPProjects");
    ExpectInStep({"reset"});
}

TEST_F(ProjectListListener, ARemovedListenerHearsNothing)
{
    Projects.RemoveListener(&Mirror);
    Projects.AddProject(NamedProject("E"));
    EXPECT_TRUE(Mirror.Events.isEmpty());
}

// ---------------------------------------------------------------- identity

TEST(ProjectIdentity, CopiesShareItEditsKeepItTheListKeepsItUnique)
{
    TZIPProjectList Projects;
    Projects.AddProject(NamedProject("A"));
    const quint64 Id = Projects.GetProject(0)->Identity();

    // "Copy project" appends a full copy: it must not share the original's identity.
    Projects.AddProject(std::make_unique<TZIPProject>(*Projects.GetProject(0)));
    EXPECT_NE(Projects.GetProject(1)->Identity(), Id);

    // "Edit project" replaces with an edited copy: the identity stays.
    auto Edited = std::make_unique<TZIPProject>(*Projects.GetProject(0));
    Edited->SetProjectName("A2");
    ASSERT_TRUE(Projects.ReplaceProject(Projects.GetProject(0), Edited));
    EXPECT_EQ(Projects.GetProject(0)->Identity(), Id);

    // Replacing B with a copy of A would give two members one identity.
    auto CopyOfA = std::make_unique<TZIPProject>(*Projects.GetProject(0));
    ASSERT_TRUE(Projects.ReplaceProject(Projects.GetProject(1), CopyOfA));
    EXPECT_NE(Projects.GetProject(1)->Identity(), Id);

    // A version for a deleted project goes nowhere.
    Projects.RemoveProject(Projects.GetProject(0));
    EXPECT_FALSE(Projects.ApplyVersion(Id, "9"));
    EXPECT_EQ(Projects.FindProjectByIdentity(Id), nullptr);
    EXPECT_EQ(Projects.GetProject(0)->Version(), "");
}

TEST(ProjectIdentity, BatchCopiesAreTheCheckedVisibleOnesInViewOrder)
{
    TZIPProjectList Projects;
    for (const char *Name : {"A", "B", "C"})
        Projects.AddProject(NamedProject(Name));
    Projects.SetProjectVisibility(Projects.GetProject(0), false);
    Projects.SetProjectVisibility(Projects.GetProject(0), true); // view: B C A
    for (int I : {0, 2})
        Projects.GetProject(I)->SetChecked(true);
    const std::vector<TZIPProject> Copies = Projects.CheckedVisibleCopies();
    ASSERT_EQ(Copies.size(), 2u);
    EXPECT_EQ(Copies[0].ProjectName(), "C");
    EXPECT_EQ(Copies[1].ProjectName(), "A");
    EXPECT_EQ(Copies[1].Identity(), Projects.GetProject(0)->Identity());
}

// ---------------------------------------------------------------- the register

TEST(RegisterListener, AddedEntriesAreRowsAndANewFilterIsAReset)
{
    TOutZIPFileList Register;
    Register.SetToday(QDate(2026, 12, 14));
    TMirror Mirror([&](int Row) {
        return Row < Register.VisibleCount() ? Register.GetVisibleFile(Row)->ProjectName()
                                             : QString();
    });
    Register.AddListener(&Mirror);
    for (const char *Date : {"2026-12-14", "2020-01-01"}) {
        auto Entry = std::make_unique<TOutZIPFile>();
        Entry->SetProjectName(Date);
        Entry->SetFileDate(QString::fromLatin1(Date));
        Register.AddFile(std::move(Entry));
    }
    Register.SetFileChecked(Register.GetZIPFile(1), true);
    Register.SetDateFilter(dfToday);
    Register.RemoveFile(Register.GetZIPFile(0));
    EXPECT_EQ(Mirror.Events,
              QStringList({"insert 0-0", "insert 1-1", "changed 1-1", "reset", "remove 0-0"}));
    EXPECT_TRUE(Mirror.Rows.isEmpty());
    EXPECT_FALSE(Mirror.Broken);
    Register.RemoveListener(&Mirror);
}

} // namespace
