// Three-way merges of the records, for saving a state file that another process (a
// second headless run, or the window) may have saved since this one read it:
//   Base   what this process loaded from the file or last saved to it,
//   Mine   what it holds now,
//   Theirs what the file holds now.
// Only what this process changed (Base -> Mine) is applied onto Theirs, so nothing
// another process saved in between is dropped.
//
// Thread: the caller's; the lists are only read, Result is filled.
#pragma once

#include "records/out_zip_file.h"
#include "settings/large_buffer.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <vector>

class TZIPProjectList;

// The register as this process loaded or last saved it: its period filter, its "today"
// and its entries by value. The entries' texts share their strings with the list they
// were taken from (implicit sharing), so a snapshot of a year of entries is one block
// rather than an allocation per entry, and it does not change when that list does.
class TRegisterSnapshot
{
  public:
    TRegisterSnapshot() = default;
    explicit TRegisterSnapshot(const TOutZIPFileList &List)
    {
        SetToday(List.Today());
        Assign(List);
    }
    // The entries and the filter of List; "today" stays.
    void Assign(const TOutZIPFileList &List);
    void Clear() { FEntries.clear(); }
    void Add(const TOutZIPFile &Entry) { FEntries.push_back(Entry); }
    // Replaces To's entries with copies of these, under this filter and "today".
    void CopyTo(TOutZIPFileList &To) const;

    int Count() const { return int(FEntries.size()); }
    // Precondition: 0 <= I < Count().
    const TOutZIPFile *GetZIPFile(int I) const { return &FEntries[size_t(I)]; }
    TDateFilter DateFilter() const { return FDateFilter; }
    void SetDateFilter(TDateFilter Value) { FDateFilter = Value; }
    QDate Today() const { return FToday; }
    void SetToday(const QDate &Today) { FToday = Today; }

  private:
    THugeVector<TOutZIPFile> FEntries;
    TDateFilter FDateFilter = dfNone;
    QDate FToday;
};

// Copies of every project (identities kept) or register entry, in order; To is
// cleared first.
void CopyProjects(const TZIPProjectList &From, TZIPProjectList &To);
void CopyRegister(const TOutZIPFileList &From, TOutZIPFileList &To);

// Projects are told apart by identity between Base and Mine (an edit keeps it), and by
// name between Base and Theirs. Theirs was read after Mine's projects were made, so no
// identity of Theirs is one of Mine. Result (cleared first) holds:
// - every project of Theirs, in its order, except those this process removed, each
//   with the fields this process edited (TZIPProject::ApplyEdits); a project another
//   process removed stays removed, whatever this one changed in it;
// - then the projects this process added (one of Theirs with the same name that this
//   process never knew is replaced by it, in its place);
// - when this process moved projects, they take its order among the places they
//   hold; the others keep theirs.
// Origins, when given, receives for each project of Result where it came from: the
// identity of the project of Mine it stands for (0 for one only Theirs holds) and its
// index in Theirs (-1 for one only Mine holds).
struct TMergeOrigin {
    quint64 MineIdentity = 0;
    int TheirsIndex = -1;
};
void MergeProjects(const TZIPProjectList &Base, const TZIPProjectList &Mine,
                   const TZIPProjectList &Theirs, TZIPProjectList &Result,
                   std::vector<TMergeOrigin> *Origins = nullptr);

// Entries are told apart by their text (project, version, file name, folder, date),
// equal entries by their count. Result (cleared first) holds the entries of Theirs,
// less those this process removed, then those it added, in its order; a check mark
// this process changed is applied, and so is the period filter when it changed it.
void MergeRegister(const TRegisterSnapshot &Base, const TOutZIPFileList &Mine,
                   const TOutZIPFileList &Theirs, TOutZIPFileList &Result);

// The text an entry is told apart by (its check mark aside).
QString EntryKey(const TOutZIPFile &Entry);
