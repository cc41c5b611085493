/*
 * Checks that a preview of a project lists, per archive, exactly the entries that a later run
 * stores, while creating no output folder and not bumping the auto-incremented version. Each case
 * builds one project over the same source tree; the preview is compared with the registered
 * archives read back after CreateProjectZIPFiles. Further tests cover the list of excluded paths,
 * a stop request, and an exclusion pattern that fails to compile.
 */
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "runner/preview.h"
#include "runner/project_run.h"
#include "support/project_run_fixture.h"
#include "support/table_rows.h"
#include "support/zip_memory_archive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace
{

using TableRows::PrintTo;

// One project shape: its source lines and where its archives go.
struct PreviewCase {
    const char *Name;
    const char *ZIPFileName;
    // Each tuple is unpacked in AddProject as pattern, sub, junk, rename and exclude, in that
    // order.
    std::vector<std::tuple<const char *, bool, bool, const char *, const char *>> Lines;
    const char *ProjectExcludes;
};

const PreviewCase Cases[] = {
    {"WildcardsAndSubFolders", "{ProjectName}-{Ver}.zip", {{"*.txt", true, false, "", ""}}, ""},
    {"RecursivePartsRenamesAndJunkPath",
     "all.zip",
     {{"**/*.txt", false, false, "", "e*"}, {"docs/*", true, true, "x/{Name}{Ext}", ""}},
     "*.BAK"},
    {"OneArchivePerFile", "{SrcName}.zip", {{"*", true, false, "", ""}}, "temp"},
    {"SubFoldersBelowFoldersWithoutAMatch", "md.zip", {{"*.md", true, false, "", ""}}, ""},
    {"LaterFilesReplaceEqualEntries",
     "same.zip",
     {{"a.txt", false, false, "one.txt", ""}, {"b.txt", false, false, "ONE.txt", ""}},
     ""},
};

class Preview : public TProjectRunTest, public ::testing::WithParamInterface<PreviewCase>
{
  protected:
    Preview()
    {
        // The tree includes a hidden file, a .BAK file, nested folders and a folder named temp, so
        // that exclusions and subfolder matching have something to drop.
        WriteSources({"a.txt", "b.txt", "c.ini", ".hidden.txt", "old.BAK", "docs/d.txt",
                      "docs/sub/e.txt", "docs/sub/f.md", "temp/t.txt"});
    }

    TZIPProject &AddProject(const PreviewCase &Case)
    {
        auto p = std::make_unique<TZIPProject>();
        p->SetProjectName(QStringLiteral("P"));
        p->SetVersion(QStringLiteral("1.9"));
        // The version auto-increments, so a preview that bumped it would leave something other
        // than 1.9 behind.
        p->SetVerAutoInc(true);
        p->SetSourceFolder(Base);
        p->SetOutputFolder(QStringLiteral("{OutDir}/{Ver}"));
        p->SetZIPFileName(QString::fromUtf8(Case.ZIPFileName));
        p->SetExcludeFiles(QString::fromUtf8(Case.ProjectExcludes));
        for (const auto &[pattern, sub, junk, rename, exclude] : Case.Lines)
            AddSourceLine(*p, {QString::fromUtf8(pattern), sub, junk, QString::fromUtf8(rename),
                               QString::fromUtf8(exclude)});
        TZIPProject &ref = *p;
        Projects.AddProject(std::move(p));
        return ref;
    }
};

TEST_P(Preview, ListsWhatTheRunThenStoresAndWritesNothing)
{
    TZIPProject &project = AddProject(GetParam());
    const TProjectPreview preview = PreviewProject(project, Out, Worker);
    EXPECT_FALSE(QFileInfo::exists(Out)) << "a preview made the output folder";
    // Holds only because the preview runs before the real run below.
    EXPECT_EQ(project.Version(), QStringLiteral("1.9"));
    EXPECT_FALSE(preview.Stopped);
    ASSERT_FALSE(preview.Entries.empty());

    std::map<QString, QStringList> previewed;
    for (const TPreviewEntry &e : preview.Entries) {
        previewed[e.ArchiveName] << e.EntryName;
        EXPECT_EQ(e.Size, QFileInfo(e.SourceFile).size()) << e.SourceFile.toStdString();
    }

    ASSERT_TRUE(Runner.CreateProjectZIPFiles(project, Out, Worker));
    // The run bumps the version, so this checks that the preview already reports the version the
    // run then uses.
    EXPECT_EQ(preview.Version, project.Version());
    std::map<QString, QStringList> stored;
    for (int i = 0; i < Register.Count(); ++i) {
        const TOutZIPFile *f = Register.GetZIPFile(i);
        // Keyed the same way as TPreviewEntry::ArchiveName, so the two maps compare archive by
        // archive.
        const QString archive = f->ZIPFolder() + QLatin1Char('/') + f->FileName();
        TZipFile z;
        z.LoadFromFile(archive);
        for (int j = 0; j < z.Count(); ++j)
            stored[archive] << QString::fromUtf8(z.GetName(j));
    }
    // Also compares entry order and duplicates; for LaterFilesReplaceEqualEntries both sides must
    // hold the single surviving entry.
    EXPECT_EQ(previewed, stored);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Preview, ::testing::ValuesIn(Cases), TableRows::RowName);

TEST_F(Preview, SaysWhatTheExclusionsDropped)
{
    TZIPProject &project = AddProject({"", "x.zip", {{"*", true, false, "", "sub"}}, "*.ini"});
    const TProjectPreview preview = PreviewProject(project, Out, Worker);
    // The folder dropped by the line's "sub" exclusion is listed once with a trailing slash rather
    // than file by file, and c.ini is dropped by the project's *.ini pattern.
    EXPECT_EQ(preview.Excluded,
              (QStringList{Base + QStringLiteral("/c.ini"), Base + QStringLiteral("/docs/sub/")}));
}

TEST_F(Preview, StopsWhenAsked)
{
    TZIPProject &project = AddProject({"", "x.zip", {{"*", true, false, "", ""}}, ""});
    // Termination is set before the preview starts, so it must stop with no entries at all.
    Host.SetTerminated(true);
    const TProjectPreview preview = PreviewProject(project, Out, Worker);
    EXPECT_TRUE(preview.Stopped);
    EXPECT_TRUE(preview.Entries.empty());
}

TEST_F(Preview, AnExclusionThatCannotCompileFailsAsTheRunWould)
{
    // A pattern 70000 characters long, which the test expects to fail compilation, so the preview
    // must throw just as the run does.
    const std::string bad = std::string(70000, 'a');
    TZIPProject &project = AddProject({"", "x.zip", {{"*", false, false, "", bad.c_str()}}, ""});
    EXPECT_ANY_THROW(PreviewProject(project, Out, Worker));
    EXPECT_ANY_THROW(Runner.CreateProjectZIPFiles(project, Out, Worker));
}

} // namespace
