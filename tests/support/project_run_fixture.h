// The common fixture of project runs: a temporary folder holding a source tree (Base)
// and the output folder (Out), the project list and register a runner works on, and a
// host that collects the log on the test's own thread. Runs happen on the calling thread.
//
// Source lines go into projects through support/source_line.h.
#pragma once

#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "runner/project_run.h"
#include "runner/run_support.h"
#include "support/files.h"
#include "support/source_line.h"
#include "support/temp_folder.h"
#include "support/zip_memory_archive.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

class TProjectRunTest : public TTempFolderTest
{
  protected:
    TProjectRunTest() : Worker(Host), Runner(Projects, Register)
    {
        Base = Path(QStringLiteral("src"));
        Out = Path(QStringLiteral("out"));
    }

    // Writes each file (a path below Base) with the content "data of <path>".
    void WriteSources(std::initializer_list<const char *> Names)
    {
        for (const char *Name : Names)
            WriteFile(Base + QLatin1Char('/') + QString::fromUtf8(Name),
                      QByteArray("data of ") + Name);
    }

    // A listed project Name that stores from Base into {OutDir}/<Name>.zip with one
    // source line.
    TZIPProject &AddProject(const QString &Name, const TSourceSpec &Line)
    {
        auto P = std::make_unique<TZIPProject>();
        P->SetProjectName(Name);
        P->SetSourceFolder(Base);
        P->SetOutputFolder(QStringLiteral("{OutDir}"));
        P->SetZIPFileName(Name + QStringLiteral(".zip"));
        AddSourceLine(*P, Line);
        TZIPProject &Ref = *P;
        Projects.AddProject(std::move(P));
        return Ref;
    }

    // Runs one project into Out; true when it succeeded. Failures are thrown.
    bool Run(TZIPProject &P) { return Runner.CreateProjectZIPFiles(P, Out, Worker); }

    // The archive of a project made by AddProject.
    QString ArchiveOf(const QString &Name) const { return Out + QLatin1Char('/') + Name + ".zip"; }

    static QStringList Entries(const QString &Archive)
    {
        TZipFile Zip;
        Zip.LoadFromFile(Archive);
        QStringList Names;
        for (int I = 0; I < Zip.Count(); ++I)
            Names << QString::fromUtf8(Zip.GetName(I));
        return Names;
    }
    static QByteArray Content(const QString &Archive, const QString &Entry)
    {
        TZipFile Zip;
        Zip.LoadFromFile(Archive);
        const int I = Zip.FindEntry(Entry.toUtf8());
        return I < 0 ? QByteArray() : Zip.GetUncompressed(I);
    }

    QString Base, Out;
    TTestHost Host;
    TTestWorker Worker;
    TZIPProjectList Projects;
    TOutZIPFileList Register;
    TProjectRunner Runner;
};
