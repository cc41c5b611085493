// The register file as this process last read or wrote it, so that a save can append
// the new entries after checking only what the file gained since: the text form lets a
// later line override an earlier one of the same name, so new entries numbered after
// the count and a new count line at the end give the register plus those entries. Now
// and then (when the superseded count lines grow past an eighth of the entries) the
// file is written anew without them.
//
// What "checked" means is what loading refuses: bytes that are not UTF-8, and a count
// ZIPListN that is missing while numbered entries exist, is not a number, is negative or
// is smaller than the highest entry number. A tail appended by another process is
// checked together with what was known of the file before it; a file that was replaced
// (another inode), shrank or lacked a final line break is checked whole again.
//
// An append cut short (a kill or a power cut in the middle of its one write) leaves
// after the last count line some of the entry lines it was writing, numbered on from
// that count, and maybe a last line without its line break, but never its count line.
// Such a tail was never written as far as the register is concerned: it is left out of
// loading and checking, and the next save (under the lock) cuts it off before it
// writes. Lines of any other shape are checked as they are.
//
// A check costs a read of the whole file, which after a year of runs is tens of
// megabytes. So what a check found is kept beside the register (".ziplist.txt.checked",
// with the file's device, inode, size and time of last change), and a process that only
// checks the register takes it from there while the file is byte for byte the one that
// was checked; every append of the program brings it up to date under the lock.
//
// Thread: the owner's; one object per register file and process.
#pragma once

#include "records/state_keys.h"

#include <QString>

#include <functional>
#include <optional>

class TOutZIPFileList;

class TRegisterFile
{
  public:
    // Reads FileName whole and checks it; Load (when given) then gets its keys. Without
    // Load, what an earlier check found serves while the file is unchanged since. False
    // when the file does not exist (nothing known then). Throws EFileError naming the
    // file (and the line) when it cannot be read or is damaged.
    bool Read(const QString &FileName, const QString &Prefix,
              const std::function<void(const TStateKeys &)> &Load = {});

    // Under the caller's lock on FileName: appends the entries of List from position
    // First on, numbered after the file's count, and a new count line, after checking
    // what the file gained since it was last read or written here. False (nothing
    // written) when the file does not exist. Throws EFileError naming the file when it
    // is damaged or the write fails; the file then holds what it held.
    bool Append(const QString &FileName, const QString &Prefix, const TOutZIPFileList &List,
                int First);

    // The file was written whole (or removed): what is known of it is read again at the
    // next append.
    void Forget() { FKnown = false; }

    // Where what a check found is kept: ".NAME.checked" beside the register.
    static QString FactsFileName(const QString &FileName);

    // Reads FileName, checks it and hands its keys to Load as Read does, without keeping
    // what it found: for a file about to be written whole. False when it does not exist.
    static bool Load(const QString &FileName, const QString &Prefix,
                     const std::function<void(const TStateKeys &)> &Load);

  private:
    bool ReadWhole(const QString &FileName, const QString &Prefix,
                   const std::function<void(const TStateKeys &)> &Load);
    bool LoadFacts(const QString &FileName);
    void SaveFacts(const QString &FileName) const;
    void Refresh(const QString &FileName, const QString &Prefix);
    void Learn(const TStateKeys &Keys, int LineOffset);
    void Check(const QString &FileName, const QString &Prefix) const;
    void Compact(const QString &FileName, const QString &Prefix, const QByteArray &Added);

    bool FKnown = false;
    quint64 FDevice = 0;
    quint64 FInode = 0;
    qint64 FSize = 0;     // what counts of the file: all of it but an unfinished tail
    qint64 FFileSize = 0; // all of it
    bool FEndsWithBreak = true;
    int FLines = 0;
    bool FHasCount = false;
    QString FCountText;
    int FCountLine = 0;
    int FCountLines = 0; // count lines in the file: all but the last are superseded
    int FHighest = 0;
    QString FHighestName;
    int FHighestLine = 0;
};
