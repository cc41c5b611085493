/*
 * Tests TSourceListModel, the table of a project's source lines. The tests load from and save to a
 * TZIPProject, insert, set, move and remove rows, keep a per-row count, and read the option
 * columns from booleans or text. A QAbstractItemModelTester in Fatal mode checks every change the
 * model signals against Qt's model rules and stops the test at the first breach.
 */
#include "records/zip_project.h"
#include "support/source_entry_print.h"
#include "ui/source_list_model.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace
{

QStringList Patterns(const TSourceListModel &Model)
{
    QStringList Out;
    for (const TSourceEntry &Row : Model.Rows())
        Out << Row.Pattern;
    return Out;
}

TEST(SourceListModel, EveryChangeKeepsTheModelContract)
{
    TSourceListModel Model;
    QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TZIPProject Project;
    for (const char *P : {"a", "b", "c", "d"})
        Project.AddSource(QString::fromLatin1(P), false, true);
    Model.LoadFromProject(Project);
    Model.AppendRow({QStringLiteral("e")});
    Model.SetRow(0, {QStringLiteral("A"), true, false, QStringLiteral("r")});
    ASSERT_TRUE(Model.insertRow(Model.rowCount()));
    EXPECT_TRUE(Model.setData(Model.index(5, scPattern), QStringLiteral("f")));
    // Traced: the rows are A, b, c, d, e, f. Moved rows keep their old order, so this gives b, e,
    // A, c, d, f. Removing rows {0, 0, 5} drops b and f once each, leaving e, A, c, d.
    Model.MoveRows({4, 1}, 0);
    Model.RemoveRowSet({0, 0, 5});
    EXPECT_EQ(Patterns(Model), (QStringList{"e", "A", "c", "d"}));
    EXPECT_EQ(Model.headerData(scJunkPath, Qt::Horizontal).toString(),
              QStringLiteral("Junk Path ?"));
    EXPECT_EQ(Model.data(Model.index(1, scSubFolders)).toString(), QStringLiteral("Yes"));
}

TEST(SourceListModel, ARowKeepsItsCountWhenItMovesAndLosesItWhenItChanges)
{
    TSourceListModel Model;
    QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char *P : {"a", "b", "c", "d"})
        Model.AppendRow({QString::fromLatin1(P)});
    for (int Row = 0; Row < 4; ++Row)
        Model.SetCount(Row, QStringLiteral("n") + Model.RowAt(Row).Pattern);
    const auto Counts = [&] {
        QStringList Out;
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            Out << Model.index(Row, scCount).data().toString();
        return Out;
    };
    // Rows 1 and 3 (b, d) go to the front in their old order, and 0 is returned.
    EXPECT_EQ(Model.MoveRows({3, 1}, 0), 0);
    EXPECT_EQ(Patterns(Model), (QStringList{"b", "d", "a", "c"}));
    EXPECT_EQ(Counts(), (QStringList{"nb", "nd", "na", "nc"}));
    // With -1, row 0 (b) goes last and its new index 3 is returned; an empty set returns -1.
    EXPECT_EQ(Model.MoveRows({0}, -1), 3);
    EXPECT_EQ(Model.MoveRows({}, 0), -1);

    // Rows are now d, a, c, b. Replacing row 0 and editing row 1's rename clear their counts.
    // Typing into the count column is refused, so c keeps "nc". Removing b and inserting a blank
    // row at 0 gives "", "", "", "nc".
    Model.SetRow(0, {QStringLiteral("D")});
    EXPECT_TRUE(Model.setData(Model.index(1, scRename), QStringLiteral("r")));
    EXPECT_FALSE(Model.setData(Model.index(2, scCount), QStringLiteral("typed")));
    Model.RemoveRowSet({3});
    ASSERT_TRUE(Model.insertRow(0));
    EXPECT_EQ(Counts(), (QStringList{"", "", "", "nc"}));
    // The count is no part of the project.
    TZIPProject Project;
    Model.SaveToProject(Project);
    // The four rows are saved, and none of them carries its count into the project.
    EXPECT_EQ(Project.Sources().size(), 4);
}

TEST(SourceListModel, AProjectsLinesComeBackAsTheyWereRead)
{
    TZIPProject Project;
    Project.AddSource(QStringLiteral("*.txt"), true, false, QStringLiteral("{Name}"));
    Project.AddSource(QStringLiteral("*.md"), false, true, {}, QStringLiteral("a*;b*"));
    const QList<TSourceEntry> Before = Project.Sources();
    TSourceListModel Model;
    Model.LoadFromProject(Project);
    EXPECT_EQ(Model.data(Model.index(0, scRename)).toString(), QStringLiteral("{Name}"));
    EXPECT_EQ(Model.data(Model.index(1, scExclude)).toString(), QStringLiteral("a*;b*"));
    EXPECT_EQ(Model.data(Model.index(1, scJunkPath)).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(Model.data(Model.index(1, scSubFolders)).toString(), QStringLiteral("No"));
    // The project's lines are emptied, so the comparison shows that the save alone restores them,
    // rename and exclusions included.
    Project.Sources().clear();
    Model.SaveToProject(Project);
    EXPECT_EQ(Project.Sources(), Before);
}

// The option columns take what a delegate or a paste may give: a bool, or the text
// the column shows.
TEST(SourceListModel, OptionColumnsAreOnForTrueOrYesInAnyLetterCase)
{
    TSourceListModel Model;
    Model.AppendRow({QStringLiteral("p")});
    // Only true or "yes" in any letter case turns an option on; "y", "1" and an empty string count
    // as off.
    const QList<QVariant> On{true, QStringLiteral("Yes"), QStringLiteral("yes"),
                             QStringLiteral("YES")};
    const QList<QVariant> Off{false, QStringLiteral("No"), QString(), QStringLiteral("y"),
                              QStringLiteral("1")};
    for (int Column : {int(scSubFolders), int(scJunkPath)}) {
        for (const QVariant &Value : On) {
            // Each value starts from the opposite state, so a setData that changes nothing would
            // fail.
            Model.SetRow(0, {QStringLiteral("p")});
            ASSERT_TRUE(Model.setData(Model.index(0, Column), Value));
            EXPECT_TRUE(Column == scSubFolders ? Model.RowAt(0).SubFolders
                                               : Model.RowAt(0).JunkPath)
                << Value.toString().toStdString();
        }
        for (const QVariant &Value : Off) {
            Model.SetRow(0, {QStringLiteral("p"), true, true});
            ASSERT_TRUE(Model.setData(Model.index(0, Column), Value));
            EXPECT_FALSE(Column == scSubFolders ? Model.RowAt(0).SubFolders
                                                : Model.RowAt(0).JunkPath)
                << Value.toString().toStdString();
        }
    }
}

} // namespace
