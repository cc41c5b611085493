#include "records/zip_project.h"
#include "ui/source_list_model.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace
{

QStringList Patterns(const TSourceListModel &Model)
{
    QStringList Out;
    for (const TSourceRow &Row : Model.Rows())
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
    Model.AppendRow({QStringLiteral("e"), {}, {}, QStringLiteral("No"), QStringLiteral("No")});
    Model.SetRow(0, {QStringLiteral("A"), QStringLiteral("r"), {}, QStringLiteral("Yes"), {}});
    ASSERT_TRUE(Model.insertRow(Model.rowCount()));
    EXPECT_TRUE(Model.setData(Model.index(5, scPattern), QStringLiteral("f")));
    Model.MoveRows({4, 1}, 0);
    Model.RemoveRowSet({0, 0, 5});
    EXPECT_EQ(Patterns(Model), (QStringList{"e", "A", "c", "d"}));
    EXPECT_EQ(Model.headerData(scJunkPath, Qt::Horizontal).toString(),
              QStringLiteral("Junk Path ?"));
    EXPECT_EQ(Model.data(Model.index(1, scSubFolders)).toString(), QStringLiteral("Yes"));
}

TEST(SourceListModel, ShortListsOfAProjectGiveEmptyColumnsAndAreWrittenWhole)
{
    TZIPProject Project;
    Project.SourceFiles() << QStringLiteral("*.txt") << QStringLiteral("*.md");
    Project.SourceRenames() << QStringLiteral("{Name}");
    TSourceListModel Model;
    Model.LoadFromProject(Project);
    EXPECT_EQ(Model.RowAt(1).Rename, QString());
    Model.SaveToProject(Project);
    EXPECT_EQ(Project.SourceRenames(), (QStringList{"{Name}", ""}));
    EXPECT_EQ(Project.SourceExcludes(), (QStringList{"", ""}));
    EXPECT_EQ(Project.SourceJunkPath(), (QStringList{"", ""}));
}

TEST(SourceListModel, OptionsReadYesWithLetterCaseIgnored)
{
    for (const char *Text : {"Yes", "yes", "YES"})
        EXPECT_TRUE((TSourceRow{{}, {}, {}, QString::fromLatin1(Text), {}}.SubFoldersOn())) << Text;
    for (const char *Text : {"No", "", "y", "1"})
        EXPECT_FALSE((TSourceRow{{}, {}, {}, {}, QString::fromLatin1(Text)}.JunkPathOn())) << Text;
}

} // namespace
