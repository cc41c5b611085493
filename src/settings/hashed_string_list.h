// The name=value string list that holds a state file in memory: its lines in order, and
// an index of the lines by name kept up to date on append, replace and delete, so that
// looking up the keys of a file of many thousand lines stays linear.
//
// Names are the text before the first "=" and compare without regard to case (folded
// with FoldName); when a name occurs on several lines, lookups find the last of them.
// The program reads and writes its files in one pass over their bytes (state_keys.h);
// this list serves callers that edit keys one by one.
//
// Thread: a list belongs to the thread that made it; it has no locks.
#pragma once

#include <QByteArray>
#include <QMultiHash>
#include <QString>
#include <QStringList>

class TVHashedStringList
{
  public:
    // Index arguments out of range throw std::out_of_range; nothing is changed then.
    int Count() const { return int(FLines.size()); }
    QString Get(int Index) const;
    const QStringList &Lines() const { return FLines; }
    int Add(const QString &S); // returns the new index
    void Put(int Index, const QString &S);
    void Delete(int Index);
    void Clear();

    // The last line named Name; -1 when there is none.
    int IndexOfName(const QString &Name);
    // The text after "Name=" on that line; empty when there is none.
    QString GetValue(const QString &Name);
    // Replaces the line named Name (its name written as passed here), or appends one;
    // an empty Value deletes the line instead, so no line with an empty value is written.
    void SetValue(const QString &Name, const QString &Value);

    // The name of a line: the text before the first "="; false when it holds none.
    static bool NameOf(const QString &Line, QString *Name);
    // The key of a name: upper-cased with the length kept (QString::toUpper when that
    // keeps the length, otherwise per character, leaving characters whose upper case
    // is longer unchanged).
    static QString FoldName(const QString &S);

    // --- text form on disk: UTF-8, BOM, CR LF after every line ---
    // Reading accepts no BOM and CR LF, lone CR or lone LF; invalid UTF-8 becomes
    // replacement characters. Replaces the content of the list.
    void SetTextBytes(const QByteArray &Bytes);
    QByteArray TextBytes() const;
    // False when the file does not exist or cannot be opened; the list is then
    // unchanged.
    bool LoadFromFile(const QString &FileName);
    // Replaces the file whole with SaveFileWhole (save_file.h): a save that fails
    // anywhere, a full disk included, leaves the previous file exactly as it was.
    // PrivateFile writes it with mode 0600. Throws EFileError naming the file and the
    // system's reason when the save fails.
    void SaveToFile(const QString &FileName, bool PrivateFile = false) const;

  private:
    void CheckIndex(int Index) const;
    void IndexName(const QString &Line, int Index);
    void UnindexName(const QString &Line, int Index);

    QStringList FLines;
    // Folded name -> line; of equal names the one indexed last is found first.
    QMultiHash<QString, int> FNames;
    bool FNamesValid = false;
};
