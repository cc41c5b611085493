// The register of created archives: one entry per archive a run created, and the list
// with its period filter and the subset that passes it.
//
// An entry's keys in a state file, for the key prefix P (for example "ZIPList[1]."),
// in the order they are written: ProjectName, Version, FileName, ZIPFolder, FileDate,
// Checked, Visible. The list writes Prefix + "DateFilter" and Prefix + "N" first. A key
// whose value is empty gets no line. Reading never fails on content.
//
// FileDate is written and read as ISO 8601 "yyyy-MM-dd" whatever the locale, so the
// period filter never depends on the locale of the session that wrote the file.
//
// Thread: the register belongs to one thread (the window thread, or the headless
// runner's main thread); entries made by a run are handed over and added there.
#pragma once

#include <QDate>
#include <QString>

#include "records/owning_visible_list.h"
#include "records/state_keys.h"

#include <memory>

class TVHashedStringList;

// In this order: the ordinal is the position in the period list.
enum TDateFilter {
    dfNone,
    dfToday,
    dfYesterday,
    dfThisWeek,
    dfPreviousWeek,
    dfThisMonth,
    dfPreviousMonth,
    dfThisYear,
    dfPreviousYear
};

QString DateFilterToStr(TDateFilter Value);                            // "dfThisWeek"
TDateFilter StrToDateFilter(const QString &Text, TDateFilter Default); // exact, case counts
TDateFilter IntToDateFilter(int Ordinal, TDateFilter Default);         // 0 to 8

// The form FileDate is written in; QDate() when Text holds no date (a time after the
// date, as in "2025-12-29 10:00" or "2025-12-29T10:00", is accepted and ignored).
QString FileDateToStr(const QDate &Date);
QDate StrToFileDate(const QString &Text);

// The keys of the register's entries under Prefix (numbered, or one entry under the key
// prefix Prefix when not Numbered).
TRecordSchema RegisterSchema(const QString &Prefix, bool Numbered = true);

// An entry is a value: a copy holds all seven fields. Entries made with new come from
// one pool of blocks (a register holds them by the hundred thousand).
class TOutZIPFile
{
  public:
    static void *operator new(size_t Size);
    static void operator delete(void *Entry, size_t Size) noexcept;

    // False (nothing else read) when P + "ProjectName" is empty or missing.
    bool LoadFromList(const TVHashedStringList &List, const QString &P);
    bool LoadFromKeys(const TStateKeys &Keys, const TStateKeys::TRecord &Record);
    void SaveToList(TVHashedStringList &List, const QString &P) const;
    void SaveToKeys(TKeySink &Sink, const QString &P) const;

    const QString &ProjectName() const { return FProjectName; }
    void SetProjectName(const QString &Value) { FProjectName = Value; }
    const QString &Version() const { return FVersion; }
    void SetVersion(const QString &Value) { FVersion = Value; }
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    const QString &ZIPFolder() const { return FZIPFolder; }
    void SetZIPFolder(const QString &Value) { FZIPFolder = Value; }
    const QString &FileDate() const { return FFileDate; }
    void SetFileDate(const QString &Value) { FFileDate = Value; }
    void SetFileDate(const QDate &Value) { FFileDate = FileDateToStr(Value); }
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }
    // Only the register changes visibility (its period filter).
    bool Visible() const { return FVisible; }

  private:
    friend class TOutZIPFileList;
    template <typename> friend class TOwningVisibleList;

    QString FProjectName;
    QString FVersion;
    QString FFileName;
    QString FZIPFolder;
    QString FFileDate;
    bool FChecked = false;
    bool FVisible = true;
};

// All entries in the order of creation (owning), and those that pass the period
// filter (non-owning) in the order in which they became visible. An entry is in the
// visible list exactly when its Visible is true.
//
// Listeners (list_listener.h) hear every change of the visible order; rows are visible
// positions (GetVisibleFile). A new period filter and loading are told as a reset.
// Whoever changes a listed entry's fields directly calls FileChanged afterwards.
class TOutZIPFileList
{
  public:
    TOutZIPFileList() = default;
    TOutZIPFileList(const TOutZIPFileList &) = delete;
    TOutZIPFileList &operator=(const TOutZIPFileList &) = delete;
    ~TOutZIPFileList();

    void AddListener(TListListener *Listener) { FFiles.AddListener(Listener); }
    void RemoveListener(TListListener *Listener) { FFiles.RemoveListener(Listener); }
    void FileChanged(const TOutZIPFile *ZIPFile) { FFiles.NotifyChanged(ZIPFile); }
    void SetFileChecked(TOutZIPFile *ZIPFile, bool Checked)
    {
        if (!ZIPFile || ZIPFile->Checked() == Checked)
            return;
        ZIPFile->SetChecked(Checked);
        FileChanged(ZIPFile);
    }

    int Count() const { return FFiles.Count(); }
    int VisibleCount() const { return FFiles.VisibleCount(); }
    int CheckedCount() const { return FFiles.CheckedCount(); }
    int CheckedVisibleCount() const { return FFiles.CheckedVisibleCount(); }
    // Precondition: 0 <= I < Count() (VisibleCount()).
    TOutZIPFile *GetZIPFile(int I) const { return FFiles.At(I); }
    TOutZIPFile *GetVisibleFile(int I) const { return FFiles.VisibleAt(I); }

    // Takes ownership; the entry's visibility follows the current filter. Returns its
    // position in the order of creation.
    int AddFile(std::unique_ptr<TOutZIPFile> ZIPFile);
    bool MatchesDateFilter(const TOutZIPFile &ZIPFile) const;

    TDateFilter DateFilter() const { return FDateFilter; }
    // Re-filters every entry, in the order of creation, when the filter changes.
    void SetDateFilter(TDateFilter Value);
    // Hiding an entry also unchecks it; an entry that becomes visible goes to the end
    // of the visible order.
    void SetFileVisibility(TOutZIPFile *ZIPFile, bool Visible)
    {
        FFiles.SetVisibility(ZIPFile, Visible);
    }
    // Removes and frees ZIPFile; nothing when it is not in the register.
    void RemoveFile(TOutZIPFile *ZIPFile) { FFiles.Remove(ZIPFile); }
    // Removes every entry that is both visible and checked; hidden ones stay.
    void RemoveCheckedVisible() { FFiles.RemoveCheckedVisible(); }
    void Clear() { FFiles.Clear(); } // every entry, hidden ones too
    // Exchanges the entries and the period filter with Other's (not the listeners, not
    // the date set by SetToday).
    void Swap(TOutZIPFileList &Other)
    {
        FFiles.Swap(Other.FFiles);
        std::swap(FDateFilter, Other.FDateFilter);
    }
    void CheckAll() { FFiles.SetVisibleChecked(true); }    // visible entries only
    void UnCheckAll() { FFiles.SetVisibleChecked(false); } // visible entries only

    // "Today" for the period filter: the current date unless a date is set here
    // (tests; an invalid QDate goes back to the current date). The filter is evaluated
    // when it is set or an entry is added, not when the day changes.
    void SetToday(const QDate &Today) { FToday = Today; }
    QDate Today() const;

    // Loading reads the filter, then appends every entry with a project name, whose
    // visibility then follows the filter and its date (not its stored Visible).
    void LoadFromList(const TVHashedStringList &List, const QString &Prefix);
    // Keys read under RegisterSchema(Prefix).
    void LoadFromKeys(const TStateKeys &Keys);
    void SaveToList(TVHashedStringList &List, const QString &Prefix) const;
    void SaveToKeys(TKeySink &Sink, const QString &Prefix) const;
    // The entries from position First on, numbered from FirstNumber, without the filter
    // and the count: what an append to the file adds.
    void SaveEntriesToKeys(TKeySink &Sink, const QString &Prefix, int First, int FirstNumber) const;
    // False (register unchanged) when the file does not exist; throws EFileError
    // naming the file when it exists but cannot be read or is damaged. An append cut
    // short at the end of the file is left out (TRegisterFile::Load).
    bool LoadFromFile(const QString &FileName, const QString &Prefix);
    // Replaces the file atomically; throws EFileError naming the file when that fails
    // (the old file stays whole).
    void SaveToFile(const QString &FileName, const QString &Prefix) const;

  private:
    TOwningVisibleList<TOutZIPFile> FFiles;
    TDateFilter FDateFilter = dfNone;
    QDate FToday;
};
