// Tags of output folders, archive names and rename templates, and the fixed form of
// log timestamps.
//
// A tag is found with letter case ignored (only A to Z are folded) and every
// occurrence is replaced. A template is read once from the left: text that a tag puts
// in is never searched for tags again, so a file named 'a{Ext}.txt' or a version that
// holds braces comes through as it is.
//
// Thread: reentrant. The clock is called on the caller's thread.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The clock of the date tags; an empty one stands for QDateTime::currentDateTime.
using TClock = std::function<QDateTime()>;

// Text with every occurrence of Tag (letter case ignored) replaced by Value.
QString ReplaceTag(const QString &Text, const QString &Tag, const QString &Value);

// Fills in {ProjectName}, {Ver}, {Date} ("yyyy_MM_dd") and {DateTime}
// ("yyyy_MM_dd_HH_mm_ss"), local time. The clock is read once per call, so {Date} and
// {DateTime} in one name always agree.
QString ExpandNameTags(const QString &Template, const QString &ProjectName, const QString &Version,
                       const TClock &Clock = {});

// An output folder: a leading "\" of the template is dropped (only a typed "/" makes it
// absolute), every other "\" becomes "/", then {OutDir} is replaced by
// OutDir as typed (a "\" in it stays), then `ExpandNameTags` runs over the result, so
// tags inside OutDir are filled in too.
QString ExpandOutputFolder(const QString &Template, const QString &OutDir,
                           const QString &ProjectName, const QString &Version,
                           const TClock &Clock = {});

// The per-file tags of an archive name, from the file's full path ("folder/name"):
// {SrcPath} the full path, {SrcDir} the folder without trailing "/", {SrcFile} the
// name, {SrcName} the name without extension, {SrcExt} the extension with its ".".
// The extension runs from the last "." of the name; a name without "." has none.
QString FillSourceFileTags(const QString &Template, const QString &FullPath);

// A rename template filled in from an entry name ("/" between folder parts): {Path}
// the entry name, {Dir} its folder part without trailing "/" (empty when it has none),
// {File} its file name, {Name} the file name without extension, {Ext} the extension
// with its ".". Every "\" typed in the template becomes "/" first; other text is kept.
QString FillRenameTags(const QString &Template, const QString &EntryName);

// "MM/dd/yyyy h:mm:ss" whatever the locale (hour 0 to 23 without leading zero); the
// blank and the time are left out when the time of day is exactly midnight.
QString FormatLogTimestamp(const QDateTime &DateTime);
