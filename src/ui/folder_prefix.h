// The rule by which the dialogs turn a file picked or dropped inside the project's
// source folder into a path relative to it.
//
// Thread: reentrant.
#pragma once

#include <QString>

// The source folder with "/" at its end, or empty when it is empty. A typed "\"
// separates folders like "/", so it counts as the folder's end too.
QString FolderPrefix(const QString &SourceFolder);

// Path without FolderPrefix(SourceFolder) when it begins with it (letter case
// counts, as it does on the file system); otherwise Path unchanged. An empty source
// folder keeps every path whole.
QString WithoutFolderPrefix(const QString &Path, const QString &SourceFolder);
