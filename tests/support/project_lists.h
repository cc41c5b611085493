// Project lists as list and state tests build and read them: projects that only have a
// name, and the names of a list in stored or in visible order.
#pragma once

#include "records/zip_project.h"

#include <QString>
#include <QStringList>

#include <memory>

inline std::unique_ptr<TZIPProject> NamedProject(const QString &Name, const QString &Version = {})
{
    auto Project = std::make_unique<TZIPProject>();
    Project->SetProjectName(Name);
    Project->SetVersion(Version);
    return Project;
}

inline QStringList ProjectNames(const TZIPProjectList &List)
{
    QStringList Names;
    for (int I = 0; I < List.Count(); ++I)
        Names << List.GetProject(I)->ProjectName();
    return Names;
}

inline QStringList VisibleProjectNames(const TZIPProjectList &List)
{
    QStringList Names;
    for (int I = 0; I < List.VisibleCount(); ++I)
        Names << List.GetVisibleProject(I)->ProjectName();
    return Names;
}
