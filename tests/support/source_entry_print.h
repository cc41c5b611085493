// Readable gtest output for a project's source lines.
#pragma once

#include "records/zip_project.h"

#include <ostream>

inline void PrintTo(const TSourceEntry &Entry, std::ostream *Out)
{
    *Out << '{' << '"' << Entry.Pattern.toStdString() << '"' << (Entry.SubFolders ? " sub" : "")
         << (Entry.JunkPath ? " junk" : "") << " rename \"" << Entry.Rename.toStdString()
         << "\" exclude \"" << Entry.Excludes.toStdString() << "\"}";
}
