// The one place where tests put a source line into a project, so that a change of the
// project's source-line interface changes the tests here only. Tests of that interface
// itself call it directly.
#pragma once

#include "records/zip_project.h"

#include <QString>

// One source line of a project, with the defaults of a newly added line.
struct TSourceSpec {
    TSourceSpec(const QString &APattern, bool ASubFolders = false, bool AJunkPath = false,
                const QString &ARename = {}, const QString &AExclude = {})
        : Pattern(APattern), SubFolders(ASubFolders), JunkPath(AJunkPath), Rename(ARename),
          Exclude(AExclude)
    {
    }
    TSourceSpec(const char *APattern) : TSourceSpec(QString::fromUtf8(APattern)) {}

    QString Pattern;
    bool SubFolders;
    bool JunkPath;
    QString Rename;
    QString Exclude;
};

inline void AddSourceLine(TZIPProject &Project, const TSourceSpec &Line)
{
    Project.AddSource(Line.Pattern, Line.SubFolders, Line.JunkPath, Line.Rename, Line.Exclude);
}
