// The name=value string list that holds a state file in memory, with two hash
// indexes (whole lines and names) kept up to date on append, replace and delete,
// so that loading and saving files of many thousand keys stays linear.
//
// Thread: a list belongs to the thread that made it; it has no locks.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// Hash table of (folded key, line index) items: fixed bucket array, chained items.
// Equal keys may be present several times; lookups return the most recently added.
class TVStringHash
{
  public:
    // Size: bucket count, at least 1 (0 is taken as 1).
    explicit TVStringHash(quint32 Size);
    virtual ~TVStringHash();
    TVStringHash(const TVStringHash &) = delete;
    TVStringHash &operator=(const TVStringHash &) = delete;

    void Add(const QString &Key, int Value);    // prepends to the key's chain
    int ValueOf(const QString &Key) const;      // -1 when absent
    bool Delete(const QString &Key, int Value); // first item with that key and value
    void DecValues(int Value);                  // every value > Value gets -1
    void IncValues(int Value);                  // every value > Value gets +1
    void Clear();                               // keeps the bucket count
    quint32 BucketCount() const;

    // h = rotl(h, 2) xor code unit, over the UTF-16 code units of the key.
    virtual quint32 KeyHash(const QString &Key) const;

  private:
    struct Item;
    Item **Bucket(const QString &Key) const;
    std::vector<Item *> FBuckets;
};

class TVHashedStringList
{
  public:
    explicit TVHashedStringList(quint32 BucketsSize = 256);
    virtual ~TVHashedStringList();
    TVHashedStringList(const TVHashedStringList &) = delete;
    TVHashedStringList &operator=(const TVHashedStringList &) = delete;

    // --- the base list ---
    // Index arguments out of range throw std::out_of_range (an insertion may
    // also take Count); nothing is changed then.
    int Count() const;
    QString Get(int Index) const;
    QStringList Lines() const;
    QObject *GetObject(int Index) const;
    int Add(const QString &S); // returns the new index
    int AddObject(const QString &S, QObject *AObject);
    void Insert(int Index, const QString &S);
    void InsertObject(int Index, const QString &S, QObject *AObject);
    virtual void Put(int Index, const QString &S);
    virtual void PutObject(int Index, QObject *AObject);
    virtual void Delete(int Index);
    virtual void Clear();
    virtual int IndexOf(const QString &S);        // whole-line lookup; -1 when absent
    virtual int IndexOfName(const QString &Name); // -1 when absent

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);
    QChar NameValueSeparator() const { return FSeparator; }
    void SetNameValueSeparator(QChar Value);
    // Run after every change made through the base list (before the indexes are
    // marked invalid). Changing the case setting or the separator invalidates the
    // indexes as well, since keys and names then fold or split differently.
    std::function<void()> OnChange;

    // --- the hashed list ---
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }
    bool AutoUpdateHash() const { return FAutoUpdateHash; }
    void SetAutoUpdateHash(bool Value) { FAutoUpdateHash = Value; }
    bool KeepEmptyValues() const { return FKeepEmptyValues; }
    void SetKeepEmptyValues(bool Value) { FKeepEmptyValues = Value; }

    void UpdateValueHash();
    void UpdateNameHash();
    QString GetValue(const QString &Name);
    void SetValue(const QString &Name, const QString &Value);
    QObject *GetValueObject(const QString &Name);
    void SetValueObject(const QString &Name, QObject *AValue);

    // The name of a line: the text before the first separator; false when the
    // line holds no separator.
    bool NameOf(const QString &Line, QString *Name) const;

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

    // The key of a text: unchanged when case-sensitive, else upper-cased with the
    // length kept (QString::toUpper when that keeps the length, otherwise per
    // character, leaving characters whose upper case is longer unchanged).
    QString Fold(const QString &S) const;

  protected:
    virtual void Changed();
    virtual void InsertItem(int Index, const QString &S, QObject *AObject);

  private:
    struct Line {
        QString Text;
        QObject *Object = nullptr;
    };
    void CheckIndex(int Index, int Limit) const;
    void ReleaseObject(int Index);
    static TVStringHash &Ensure(std::unique_ptr<TVStringHash> &Hash, quint32 Size);

    QVector<Line> FLines;
    bool FCaseSensitive = false;
    QChar FSeparator = QLatin1Char('=');

    quint32 FBucketsSize;
    std::unique_ptr<TVStringHash> FValueHash;
    std::unique_ptr<TVStringHash> FNameHash;
    bool FValueHashValid = false;
    bool FNameHashValid = false;
    bool FOwnsObjects = false;
    bool FAutoUpdateHash = true;
    bool FKeepEmptyValues = false;
};
